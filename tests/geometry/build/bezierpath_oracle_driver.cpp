// Builds Bezier paths read from standard input with the path builder and
// prints the curves; bezierpath_oracle.py compares them with the segments.
//
// Input, one command a line:
//   begin
//   c x0 y0 x1 y1 x2 y2 x3 y3 new_subpath
//   l x0 y0 x1 y1 new_subpath
//   end
// Output for each end: "curves <m>", then per curve of the Next chain
// "curve <n> <order>", a line of order + n knots and a line of 4n point
// components.
#include <cstdio>
#include <cstring>

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "oracle_records.h"

using oracle_records::print_path;

int main()
{
    char word[16];
    while (scanf("%15s", word) == 1) {
        if (strcmp(word, "begin") == 0) {
            begin_bezier_path();
        } else if (strcmp(word, "c") == 0) {
            double v[8];
            int flag;
            for (double &x : v)
                if (scanf("%lf", &x) != 1)
                    return 2;
            if (scanf("%d", &flag) != 1)
                return 2;
            add_bezier_segment(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], flag);
        } else if (strcmp(word, "l") == 0) {
            double v[4];
            int flag;
            if (scanf("%lf %lf %lf %lf %d", &v[0], &v[1], &v[2], &v[3], &flag) != 5)
                return 2;
            add_bezier_line(v[0], v[1], v[2], v[3], flag);
        } else if (strcmp(word, "end") == 0) {
            nurbs *path = end_bezier_path();
            print_path(path);
            nurbsdel(path);
        } else {
            return 2;
        }
    }
    fflush(stdout);
    return 0;
}
