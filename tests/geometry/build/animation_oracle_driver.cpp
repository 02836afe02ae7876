// Reads animations from standard input: key shapes fixed at frames, then
// frames to show. Prints what the kernel's animation evaluation makes of
// them; animation_oracle.py checks it with its own time-curve values and
// blends of the original key shapes.
//
// A record, whitespace separated (as for the combination oracle):
//   C <order> <n> <closed> <order+n knots> <4n homogeneous points>
//   P <order_v> <n_v> <closed_v> <knots_v> <order_u> <n_u> <closed_u> <knots_u>
//     <4 n_v n_u homogeneous points, u fastest>
// A case: anim <count> then count times "<frame> <record>" (the shape fixed
// at that frame, in that order, the animation checked after each), then <m> and m frames to show.
// Output per case: "keys <n>" and n lines "<frame> <value>" of the time
// curve's keys after the handler; "shapes <n>" and n lines "<pos>" of the
// key shapes in chain order (the order of the input when no fix replaced
// one); per shown frame "frame <f> <time value> <rebuilt 0/1>" and the
// Animation's record; finally the change of the live record count once the
// animation is released (0 when nothing leaks).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "build/animation.h"
#include "build/timecurve.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"

#include "oracle_records.h"

using namespace oracle_records;

int main()
{
    char op[16];
    while (scanf("%15s", op) == 1) {
        int count;
        if (strcmp(op, "anim") != 0 || scanf("%d", &count) != 1 || count < 1 || count > 64)
            return 2;
        const int64_t live = nurbs_live_count();
        nurbs *anim = nullptr;
        for (int i = 0; i < count; i++) {
            float frame;
            if (scanf("%f", &frame) != 1)
                return 2;
            nurbs *shape = read_record();
            if (!shape)
                return 2;
            if (!anim) {
                anim = fix_nurbs_shape(nullptr, shape, frame);
            } else {
                fix_nurbs_shape(anim, shape, frame);
                nurbsdel(shape);
            }
            // As after each command: the animation is brought up to date.
            chknurbs(anim);
        }
        int m;
        std::vector<float> frames;
        if (scanf("%d", &m) != 1 || m < 0 || !read_floats(frames, size_t(m)))
            return 2;
        // One evaluation so that the time curve is sorted and complete.
        set_current_frame(frames.empty() ? 0.0f : frames[0]);
        chknurbs(anim);
        const int32_t n = anim->Operator_nu->knotv[KNOT_U].n;
        printf("keys %d\n", n);
        for (int32_t i = 0; i < n; i++) {
            double x, y;
            get_timecurve_key(anim->Operator_nu, i, &x, &y, nullptr, nullptr, nullptr);
            printf("%.9g %.9g\n", x, y);
        }
        int shapes = 0;
        for (nurbs *key = anim->Target; key; key = key->Next2)
            shapes++;
        printf("shapes %d\n", shapes);
        for (nurbs *key = anim->Target; key; key = key->Next2)
            printf("%.9g\n", key->pos);
        for (float f : frames) {
            set_current_frame(f);
            const int64_t before = animation_rebuild_count();
            chknurbs(anim);
            printf("frame %.9g %.9g %d\n", double(get_current_frame()), animation_timevalue(anim, 0, 0),
                   int(animation_rebuild_count() - before));
            print_record(anim);
        }
        nurbsdel(anim);
        printf("%lld\n", static_cast<long long>(nurbs_live_count() - live));
    }
    return 0;
}
