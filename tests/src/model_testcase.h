// The base of the GoogleTest fixtures that run kurvo's model without an X
// server (started once per process, see model_fixture.h), what the 3D
// windows show, and the capture of what a call prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/displaywindow.h"
#include "framework/typedwindow.h"
#include "model_fixture.h"
#include "stdout_capture.h"

namespace modeltest {

using testout::captured_stdout;

// "typed window/camera" of each of the four 3D windows.
inline std::vector<std::string> window_layout()
{
    std::vector<std::string> out;
    for (int i = 0; i < 4; i++) {
        display_window *dw = get_3D_window(i);
        out.push_back(std::string(dw->tw != nullptr ? dw->tw->name : "-") + "/" + display_camera_name(dw));
    }
    return out;
}

class ModelCase : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_program_without_x(); }
};

} // namespace modeltest
