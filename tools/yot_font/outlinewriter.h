// The outline file that yot_font writes: whitespace-separated path codes,
// each followed by its numbers:
//   0                          the next segment starts a new sub-path
//   1 x0 y0 x1 y1              a straight line
//   3 x0 y0 x1 y1 x2 y2 x3 y3  a cubic Bezier segment
// Producers hand segments in their own coordinates; the writer maps them
// through a scale and an offset into the units of the file.
#pragma once

#include <string>

struct outline_map {
    double scale = 1.0;
    double dx = 0.0;  // added after scaling
    double dy = 0.0;
};

class outline_writer {
public:
    explicit outline_writer(outline_map map = {}) : map_(map) {}

    void set_map(outline_map map) { map_ = map; }
    // The next segment starts a new sub-path.
    void new_subpath();
    void line(double x0, double y0, double x1, double y1);
    void cubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3);
    // A quadratic segment, written as the cubic of exactly the same curve.
    void quadratic(double x0, double y0, double qx, double qy, double x1, double y1);

    const std::string &text() const { return out_; }
    // Number of segments written.
    long segments() const { return segments_; }

private:
    void point(double x, double y);

    outline_map map_;
    std::string out_;
    long segments_ = 0;
};

// Writes the text to the file; false (with errno set) when it cannot.
bool write_outline_file(const char *path, const std::string &text);
