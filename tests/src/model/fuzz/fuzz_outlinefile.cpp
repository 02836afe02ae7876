// Fuzz target of the outline-file reader: the input is an outline file,
// read into the path builder.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "model/outlineimport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f)
        return 0;
    begin_bezier_path();
    read_outline_stream(f);
    std::fclose(f);
    if (nurbs *nu = end_bezier_path())
        nurbsdel(nu);
    return 0;
}
