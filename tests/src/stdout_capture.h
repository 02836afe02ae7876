// What a call prints on standard output, for the GoogleTest tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testout {

template <typename F> std::string captured_stdout(F f)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace testout
