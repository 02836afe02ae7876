// Writes the sample model of kurvo's example project as "sample_p" into the
// current project's model directory (the project environment as kurvo reads
// it: YOT_D_ROOT, YOT_F_CURPROJ, ...), so that "kurvo f sample" shows it:
//
//   - a bicubic patch with a round hole: a closed trim curve in its
//     parameter square;
//   - a sweep of a closed, rounded contour along a bent spine;
//   - a patch animated by three key shapes at frames 1, 25 and 50 (a flat
//     sheet that bulges up and then down): Animate > Play shows it.
#include <cmath>
#include <cstdio>

#include "build/animation.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "edit/nurbssplit.h"
#include "model/modelfile.h"
#include "model/projectenv.h"

namespace {

nurbs *curve(const float (*p)[3], int n, int order, bool closed)
{
    nurbs *c = newnurbs(0, 0, n, 0, 0, order);
    if (c == nullptr)
        return nullptr;
    for (int i = 0; i < n; i++)
        c->points[i] = {p[i][0], p[i][1], p[i][2], 1};
    if (closed) {
        nurbsclose(c, KNOT_U, 1, 1);
        nurbsreparam(c);
    }
    nurbsflags(c, NU_MARK_ALL, 0);
    return c;
}

// An n x n patch over [x0, x0 + 1] x [-0.5, 0.5], lifted by height in its
// middle.
nurbs *sheet(float x0, float height, int n = 4, int order = 4)
{
    nurbs *p = newnurbs(0, n, n, 0, order, order);
    if (p == nullptr)
        return nullptr;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const float s = float(i) / float(n - 1), t = float(j) / float(n - 1);
            const float inner = (i > 0 && i < n - 1 && j > 0 && j < n - 1) ? 1.0f : 0.0f;
            p->points[j * n + i] = {x0 + s, t - 0.5f, height * inner, 1};
        }
    nurbsflags(p, NU_MARK_ALL, 0);
    return p;
}

nurbs *trimmed_patch()
{
    nurbs *patch = sheet(-1.6f, 0.3f);
    float ring[8][3];
    for (int i = 0; i < 8; i++) {
        const double a = 2 * M_PI * i / 8;
        ring[i][0] = float(0.5 + 0.3 * std::cos(a));
        ring[i][1] = float(0.5 + 0.3 * std::sin(a));
        ring[i][2] = 0;
    }
    nurbs *hole = curve(ring, 8, 3, true);
    if (patch != nullptr && hole != nullptr)
        nurbslink(patch, SLOT_TRIMS, hole, 1, 0);
    nurbsdel(hole);
    return patch;
}

nurbs *sweep()
{
    float contour_points[6][3];
    for (int i = 0; i < 6; i++) {
        const double a = 2 * M_PI * i / 6;
        contour_points[i][0] = float(0.15 * std::cos(a));
        contour_points[i][1] = float(0.15 * std::sin(a));
        contour_points[i][2] = 0;
    }
    const float spine_points[4][3] = {
        {-0.2f, -0.8f, -0.3f}, {0.25f, -0.3f, 0}, {-0.25f, 0.3f, 0.2f}, {0.2f, 0.8f, 0.4f}};
    nurbs *contour = curve(contour_points, 6, 3, true);
    nurbs *spine = curve(spine_points, 4, 3, false);
    nurbs *s = contour != nullptr && spine != nullptr ? makeoper(Sweep, spine, contour) : nullptr;
    nurbsdel(contour);
    nurbsdel(spine);
    return s;
}

nurbs *animated_sheet()
{
    nurbs *anim = sheet(0.6f, 0, 3, 3);
    if (anim == nullptr)
        return nullptr;
    fix_nurbs_shape(nullptr, anim, 1);
    const struct {
        float frame, height;
    } keys[] = {{25, 0.8f}, {50, -0.5f}};
    for (const auto &k : keys) {
        nurbs *key = sheet(0.6f, k.height, 3, 3);
        fix_nurbs_shape(anim, key, k.frame);
        nurbsdel(key);
    }
    return anim;
}

} // namespace

int main()
{
    read_environment();
    nurbs *root = trimmed_patch();
    nurbs *s = sweep();
    nurbs *anim = animated_sheet();
    if (root == nullptr || s == nullptr || anim == nullptr) {
        fprintf(stderr, "sample_model: cannot build the sample model\n");
        return 1;
    }
    nurbslink(root, SLOT_NEXT, s, 1, 0);
    nurbslink(root, SLOT_IN, anim, 1, 0);
    nurbsdel(s);
    nurbsdel(anim);
    const int32_t ok = write_model_file("sample_p", root, 0);
    nurbsdel(root);
    return ok ? 0 : 1;
}
