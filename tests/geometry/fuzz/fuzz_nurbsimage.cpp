// libFuzzer target: arbitrary bytes as a record image (and a tag image), read
// as the model files read them, then the size checks, the arrays a reader
// would load, evaluation and the debug dump (to /dev/null).
//
// Input: byte 0 chooses the byte order (bit 0: big-endian image); then the
// 400-byte record image (short inputs are padded with zeros), the 28-byte
// tag image, and the rest as knot and point data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbsimage.h"
#include "eval/evaluate.h"
#include "eval/nurbsdump.h"

namespace {

// Arrays beyond this many elements are not loaded (a reader may refuse
// them; loading them would only slow the search).
constexpr int32_t LOAD_LIMIT = 1 << 16;

struct cursor {
    const uint8_t *p;
    size_t left;
    // Fills n bytes from the input, zeros once it runs out.
    void take(void *out, size_t n)
    {
        const size_t k = n < left ? n : left;
        std::memcpy(out, p, k);
        std::memset(static_cast<uint8_t *>(out) + k, 0, n - k);
        p += k;
        left -= k;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size == 0)
        return 0;
    const int32_t swapped = data[0] & 1;
    cursor in{data + 1, size - 1};
    uint8_t image[NURBS_IMAGE_SIZE];
    in.take(image, sizeof image);
    uint8_t tagimage[NETAG_IMAGE_SIZE];
    in.take(tagimage, sizeof tagimage);

    nurbs *nu = nurbsalloc(Curve, Nonoperator);
    if (!nu)
        return 0;
    nurbs_image_words words{};
    if (nurbs_image_read(nu, image, &words, swapped)) {
        // The arrays a reader loads: knots of every vector whose marker is
        // set, maxpoints points when the points marker is set.
        for (int d = 0; d < 3; d++) {
            knotvector &kv = nu->knotv[d];
            const int64_t count = int64_t(kv.order) + kv.n;
            if (words.knots[d] && count > 0 && count <= LOAD_LIMIT) {
                kv.knots = static_cast<float *>(std::malloc(size_t(count) * sizeof(float)));
                if (kv.knots)
                    in.take(kv.knots, size_t(count) * sizeof(float));
            }
        }
        if (words.points && nu->maxpoints > 0 && nu->maxpoints <= LOAD_LIMIT) {
            nu->points = static_cast<hpoint *>(std::malloc(size_t(nu->maxpoints) * sizeof(hpoint)));
            if (nu->points)
                in.take(nu->points, size_t(nu->maxpoints) * sizeof(hpoint));
            else
                nu->maxpoints = 0;
        } else {
            nu->maxpoints = 0;
        }
        // The checks, evaluation where the record is of a kind that has it,
        // and the dump.
        (void)nurbs_image_sizes_ok(nu);
        (void)nurbspointcount(nu);
        if (nu->type == Curve || nu->type == Patch) {
            point3 q;
            for (double t : {-1.0, 0.0, 0.37, 1.0, 2.0})
                nurbseval(nu, t, t, &q);
            hpoint P, D1, D2;
            curveeval(nu, 0.5, &P, &D1, &D2);
            patcheval(nu, 0.5, 0.5, &P, &D1, &D2);
        }
        nurbsprint(nu);
    }
    netag tag{};
    int32_t tagsize = 0;
    uint32_t data_marker = 0, next_marker = 0;
    (void)netag_image_read(&tag, tagimage, &tagsize, &data_marker, &next_marker, swapped);
    // The record image's own counts are arbitrary: free through a count of 1.
    nu->refcnt = 1;
    nurbsdel(nu);
    return 0;
}
