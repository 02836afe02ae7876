/*
 * Builds the path codes in memory, mapping each point through the map in force when it is written,
 * so a later set_map leaves earlier segments alone. Saving the text is a separate, final step.
 */
#include "outlinewriter.h"

#include <cstdio>

void outline_writer::new_subpath() { out_ += "0\n"; }

void outline_writer::point(double x, double y)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.9g %.9g", x * map_.scale + map_.dx, y * map_.scale + map_.dy);
    out_ += buf;
}

void outline_writer::line(double x0, double y0, double x1, double y1)
{
    out_ += "1";
    point(x0, y0);
    point(x1, y1);
    out_ += "\n";
    segments_++;
}

void outline_writer::cubic(double x0, double y0, double x1, double y1, double x2, double y2,
                           double x3, double y3)
{
    out_ += "3";
    point(x0, y0);
    point(x1, y1);
    point(x2, y2);
    point(x3, y3);
    out_ += "\n";
    segments_++;
}

// From 0 to 6 with control 3, the inner points are 2 and 4.
void outline_writer::quadratic(double x0, double y0, double qx, double qy, double x1, double y1)
{
    // Degree elevation: the inner cubic points lie two thirds of the way from
    // each end towards the quadratic's control point.
    cubic(x0, y0, x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0),
          x1 + 2.0 / 3.0 * (qx - x1), y1 + 2.0 / 3.0 * (qy - y1), x1, y1);
}

bool write_outline_file(const char *path, const std::string &text)
{
    FILE *f = std::fopen(path, "w");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closes even after a short write, and counts a failed close as failure because buffered data
    // may reach the disk only then.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
