// Driver of grid_oracle.py: reads one request per line from standard input
// and prints what the grid makes of it, one answer line each.
//   snap <traf 16> <units 3> <switches 3> <x y z>   -> steps 3, snapped point 3
//   box <a 3> <b 3>                                 -> box_min 3, box_max 3, traf 16
//   lines <traf 16> <units 3> <drawmod 3> <planes 3> -> per family: count,
//                                                      a 3, b 3, offset 3
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "entities/grid.h"
#include "linalg/matrix4.h"

namespace {

void print_floats(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        std::printf(" %.9g", double(v[i]));
}

template <typename T> void read_n(std::istringstream &in, T *v, int n)
{
    for (int i = 0; i < n; i++)
        in >> v[i];
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        grid *g = new_grid();
        if (op == "snap") {
            matrix4 m;
            float units[3], p[3];
            int32_t snap[3];
            read_n(in, m, 16);
            read_n(in, units, 3);
            read_n(in, snap, 3);
            read_n(in, p, 3);
            grid_matrix_io(g, SLOT_TRAF, 1, m);
            set_grid_units(g, units);
            set_grid_snap(g, snap);
            set_grid_snapon(g, 1);
            float s[3];
            get_grid_steps(g, s);
            snap_point_to_grid(g, p);
            print_floats(s, 3);
            print_floats(p, 3);
        } else if (op == "box") {
            float a[3], b[3];
            read_n(in, a, 3);
            read_n(in, b, 3);
            set_grid_box(g, a, b);
            print_floats(g->box_min, 3);
            print_floats(g->box_max, 3);
            print_floats(grid_matrix(g, SLOT_TRAF), 16);
        } else if (op == "lines") {
            matrix4 m;
            float units[3];
            int32_t drawmod[3], planes[3];
            read_n(in, m, 16);
            read_n(in, units, 3);
            read_n(in, drawmod, 3);
            read_n(in, planes, 3);
            grid_matrix_io(g, SLOT_TRAF, 1, m);
            set_grid_units(g, units);
            set_grid_drawmod(g, drawmod);
            set_grid_draw(g, planes);
            set_grid_drawon(g, 1);
            grid_line_family fams[6];
            const int n = grid_line_families(g, fams);
            for (int f = 0; f < n; f++) {
                std::printf(" %d", fams[f].count);
                print_floats(fams[f].a, 3);
                print_floats(fams[f].b, 3);
                print_floats(fams[f].offset, 3);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
        free_grid(g);
    }
    return 0;
}
