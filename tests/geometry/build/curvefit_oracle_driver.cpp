// Fits strokes read from standard input and prints the resulting path;
// curvefit_oracle.py measures the distance of the points to it.
//
// Input: "fit <error> <iteration error> <count>" and count pairs x y, any
// number of times. Output per fit: "stats <cubics> <lines> <splits>
// <corners> <most Newton passes>", "curves <m>", then per curve of the Next
// chain "curve <n> <order>", a line of order + n knots and a line of 4n
// point components.
#include <cstdio>
#include <cstring>
#include <memory>

#include "build/bezierpath.h"
#include "build/curvefit.h"
#include "core/nurbs.h"
#include "oracle_records.h"

int main()
{
    auto rec = std::make_unique<stroke_point_buffer>();
    char word[16];
    while (scanf("%15s", word) == 1) {
        double error, iteration_error;
        int count;
        if (strcmp(word, "fit") != 0 || scanf("%lf %lf %d", &error, &iteration_error, &count) != 3 ||
            count < 0 || count > STROKE_CAPACITY)
            return 2;
        rec->count = count;
        rec->capacity = STROKE_CAPACITY;
        rec->ignored = 0;
        for (int i = 0; i < count; i++)
            if (scanf("%lf %lf", &rec->points[i][0], &rec->points[i][1]) != 2)
                return 2;
        rec->fill = rec->points[count];
        begin_bezier_path();
        fitcurve(rec.get(), error, iteration_error);
        nurbs *path = end_bezier_path();
        const fitcurve_statistics &st = fitcurve_last_statistics();
        printf("stats %d %d %d %d %d\n", st.cubics, st.lines, st.splits, st.corners, st.newton_most);
        oracle_records::print_path(path);
        nurbsdel(path);
    }
    return 0;
}
