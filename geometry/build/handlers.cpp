// Installs the builders of this room in the lower rooms' dispatch points:
// the operator handlers of sweeps, swings, ruled surfaces, animations and
// time curves in the record walk's table, and the time curve's point
// insertion hook. Every program that links the kernel has its builders
// installed before main runs (see geometry/CMakeLists.txt).
#include "build/animation.h"
#include "build/ruledswing.h"
#include "build/sweep.h"
#include "build/timecurve.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/pointinsert.h"

namespace {

struct install_builders {
    install_builders()
    {
        set_nurbs_handler(Sweep, chksweep);
        set_nurbs_handler(Swing, chkswing);
        set_nurbs_handler(Ruled, chkruled);
        set_nurbs_handler(Animation, chkanimation);
        set_nurbs_handler(NurbsTimecurve, chktimecurve);
        set_point_insert_hook(timecurve_insert_din_dout);
    }
};

}  // namespace

// Named by the kernel's link options so that the linker always takes this
// file (and so the initialiser above) from the build room's archive.
extern "C" {
extern const int kurvo_builders_installed;
const int kurvo_builders_installed = (install_builders(), 1);
}
