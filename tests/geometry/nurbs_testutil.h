// Small helpers shared by the tests of evaluation, walks and the dump.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "core/knotvector.h"
#include "core/nurbs.h"

namespace nurbstest {

// Captures what the error log writes while it is alive.
class LogCapture {
  public:
    LogCapture() : file_(tmpfile()) { set_debug_stream(file_); }
    ~LogCapture()
    {
        set_debug_stream(nullptr);
        fclose(file_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::string text()
    {
        fflush(file_);
        rewind(file_);
        std::string s;
        int c;
        while ((c = fgetc(file_)) != EOF)
            s.push_back(static_cast<char>(c));
        return s;
    }

  private:
    FILE *file_;
};

// A Curve record with the given knots (order + n of them) and points.
inline nurbs *make_curve(int order, std::vector<float> knots, const std::vector<hpoint> &points,
                         bool closed = false)
{
    knotvector kv{closed ? KNOT_CLOSED : 0, order, int32_t(points.size()), 0, knots.data()};
    return makenurbs(nullptr, nullptr, &kv, points.data());
}

// A Patch record, points u fastest.
inline nurbs *make_patch(int order_v, std::vector<float> knots_v, int n_v, int order_u,
                         std::vector<float> knots_u, int n_u, const std::vector<hpoint> &points)
{
    knotvector kv{0, order_v, n_v, 0, knots_v.data()};
    knotvector ku{0, order_u, n_u, 0, knots_u.data()};
    return makenurbs(nullptr, &kv, &ku, points.data());
}

}  // namespace nurbstest
