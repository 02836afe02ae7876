// Oracle driver for the view drags: reads one request per line on standard
// input and prints the camera transformation that results, 16 numbers.
//
//   drag <kind> <gain> <dx> <dy> <16 numbers of traf>   kind 6, 9 or 13
//   orbit <gain> <dx> <dy> <16 numbers of traf>
//   typed <kind> <x> <y> <z> <16 numbers of traf>       the keyboard answer
//
// view_oracle.py builds the same matrices with numpy and scipy and compares.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "linalg/matrix4.h"
#include "view/view.h"

int main()
{
    camera *list = nullptr;
    camera *cam = add_camera(&list, "xy", matrix4identity);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        int kind = VIEW_ROTATE;
        double gain = 0, dx = 0, dy = 0, z = 0;
        if (op == "drag" || op == "typed")
            in >> kind;
        if (op == "typed")
            in >> dx >> dy >> z;
        else
            in >> gain >> dx >> dy;
        matrix4 traf;
        for (float &v : traf)
            in >> v;
        if (!in) {
            std::printf("bad request\n");
            return 1;
        }
        set_camera_matrix(cam, 1, CAM_TRAF, traf);
        select_view_stream_function(kind);
        begin_view_drag(cam);
        set_stream_gain(float(gain));
        if (op == "drag") {
            view_stream_function(dx, dy);
        } else if (op == "orbit") {
            orbit_stream_function(dx, dy);
        } else {
            const double values[3] = {dx, dy, z};
            view_keyboard_answer(values, 3);
        }
        for (float v : cam->traf)
            std::printf("%.9g ", double(v));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
