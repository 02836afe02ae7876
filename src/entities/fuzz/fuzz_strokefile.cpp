// libFuzzer target of the stroke point files: the bytes are read as a point
// file, and the stroke they give is fitted into curves and lifted, as a
// stroke drawn with the pointer would be.
#include <cstdint>
#include <cstdio>

#include "core/nurbs.h"
#include "entities/strokepoints.h"

namespace {

void lift(float px, float py, float out[3])
{
    out[0] = px * 0.01f;
    out[1] = -py * 0.01f;
    out[2] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (f == nullptr)
        return 0;
    stroke_point_buffer *buf = stroke_buffer();
    read_point_stream(f, buf, SKETCH_MIN_DISTANCE);
    fclose(f);
    nurbs *curve = fit_stroke(buf);
    lift_sketch_curve(curve, lift);
    nurbsdel(curve);
    return 0;
}
