// The base of the GoogleTest fixtures that run kurvo's model without an X
// server (started once per process, see model_fixture.h), and the capture of
// what a call prints.
#pragma once

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "stdout_capture.h"

namespace modeltest {

using testout::captured_stdout;

class ModelCase : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_program_without_x(); }
};

} // namespace modeltest
