// The base of the GoogleTest fixtures that run kurvo's model without an X
// server (started once per process, see model_fixture.h), and the capture of
// what a call prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model_fixture.h"

namespace modeltest {

// What f prints on standard output.
template <typename F> std::string captured_stdout(F f)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class ModelCase : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_program_without_x(); }
};

} // namespace modeltest
