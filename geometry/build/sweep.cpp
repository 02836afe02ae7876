// Sweep construction (see sweep.h).
#include "build/sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/errlog.h"
#include "base/sizecheck.h"
#include "build/buildresult.h"
#include "build/sweepframe.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/closing.h"
#include "edit/interpolate.h"
#include "edit/nurbsarray.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"

namespace {

using builder = nurbs *(*)(nurbs *, nurbs *const *, int32_t, int32_t, int32_t, const float *,
                           int32_t, const dmatrix4 *);

// Next and In of the result from the keys' Next and In records.
void buildsubs(nurbs *result, nurbs *const *keys, int32_t count, int32_t degree, int32_t closed,
               const float *samples, int32_t nsamples, const dmatrix4 *frames, builder build)
{
    // The keys' sub-records sit on the same spine, so the builder calls itself with unchanged
    // samples and frames, and each sub-record is rebuilt in place from its old pointer.
    for (int32_t slot : {SLOT_NEXT, SLOT_IN}) {
        nurbs **link = slot == SLOT_NEXT ? &result->Next : &result->In;
        nuarray sub = nullptr;
        if (ptrnuarray(&sub, keys, slot, count)) {
            replace_sub(link, build(*link, sub, count, degree, closed, samples, nsamples, frames));
            freenuarray(sub, count, 1);
        } else {
            // With no matching sub-records on the keys, the old one goes; kept, it would show
            // geometry from an earlier build.
            nurbsdel(*link);
            *link = nullptr;
        }
    }
}

// Flag 0x100: closed along the spine (or last row equal to the first) and
// every key's working copy with coinciding ends.
void setclosedflag(nurbs *result, nurbs *const *keys, int32_t count, int32_t closed)
{
    // Reads the result's control points, so the flag can only be settled once the points are
    // final.
    const bool along = closed || patchedgesequal(result, KNOT_V);
    if (along && nuarrayclosed(keys, count, CLOSED_ENDS_MEET))
        nurbsflags(result, NU_CLOSED_BOTH, 0);
    else
        nurbsflags(result, 0, NU_CLOSED_BOTH);
}

// The keys on the result's u vector; false when they cannot be combined.
bool combinekeys(nurbs *result, nurbs *const *keys, int32_t count)
{
    // Merged into a local vector first, so a failure leaves the result's own u vector as it was.
    knotvector kv{};
    if (combine_nurbs_bis(&kv, keys, count, count, KNOT_U, 1) != 0) {
        knotfree(&kv);
        return false;
    }
    // The struct copy hands kv's knot array to the result, which is why kv is not freed on this
    // path.
    knotfree(&result->knotv[KNOT_U]);
    result->knotv[KNOT_U] = kv;
    result->type = Patch;
    knotfree(&result->knotv[KNOT_W]);
    knotempty(&result->knotv[KNOT_W]);
    return true;
}

// The product lands in the local D and is then copied out, so the caller's frame stays unchanged
// and can be used again for the sub-records.
void sectionmatrix(dmatrix4 M, const dmatrix4 frame, double t)
{
    dmatrix4 D;
    defcurvemat(D, t);
    dmatrix4mult(frame, D);
    dmatrix4copy(M, D);
}

// The rows of a tangent sweep's points by the order of its v knot vector:
// sections at the samples (order 2), or for orders 3 and 4 each sample's
// section with the rows before and after it set along the section's
// derivative (a corner of the spine takes the spine's one-sided
// derivatives). Other orders leave the rows as they are.
void sweeptangrows(nurbs *result, nurbs *const *keys, int32_t count, int32_t closed,
                   const float *samples, int32_t n, const dmatrix4 *frames)
{
    const int32_t n_u = result->knotv[KNOT_U].n;
    const int32_t k = result->knotv[KNOT_V].order;
    const sweep_context *ctx = current_sweep_context();
    const double delta = double(ctx->delta);
    using row = std::vector<double>;
    // Section at t with the frame of index f.
    // A one-sided frame (f off the sample's own frame c) sits delta from the
    // sample, and the rows scale its difference from the sample's frame by
    // about 1/delta: frames rounded to single precision would make that
    // difference mostly rounding. It is the sample's frame plus the change
    // of the frame from ts to t, both formed in double precision from the
    // spine's derivatives.
    auto S = [&](double t, int32_t f, int32_t c = -1, double ts = 0) {
        row r(4 * size_t(n_u));
        dmatrix4 F;
        dmatrix4copy(F, frames[f]);
        // Without a centre index c the stored frame f is used as it is; the same holds when
        // element 15 of the centre frame is zero.
        if (c >= 0 && frames[c][15] != 0) {
            dmatrix4 at_t, at_ts;
            curve_frame_near(at_t, ctx->spine, t, frames[c]);
            curve_frame_near(at_ts, ctx->spine, ts, frames[c]);
            for (int e = 0; e < 16; e++)
                F[e] = frames[c][e] + (at_t[e] - at_ts[e]);
        }
        dmatrix4 M;
        sectionmatrix(M, F, t);
        // Stays in double precision, because the one-sided rows are subtracted and scaled up
        // before they are stored.
        sweepsectiond(r.data(), keys, count, t, closed, M);
        return r;
    };
    // Replaces p by q + kk (p - q). With p a section delta away from q and kk = h c / delta, this
    // is q plus c h times the difference quotient. For h = 1, c = 0.25 and delta = 0.01, kk is 25,
    // so p is pushed far out along the line from q. The weights are blended like the coordinates.
    auto blend = [](const row &q, row &p, double kk) {
        for (size_t j = 0; j < p.size(); j++)
            p[j] = (1 - kk) * q[j] + kk * p[j];
    };
    // The only rounding to single precision, done after all blending. Rows lie one after another
    // with u running fastest.
    auto store = [&](int32_t index, const row &r) {
        hpoint *out = result->points + size_t(index) * size_t(n_u);
        for (int32_t j = 0; j < n_u; j++)
            out[j] = {float(r[4 * j]), float(r[4 * j + 1]), float(r[4 * j + 2]),
                      float(r[4 * j + 3])};
    };
    // Frame indices: sample 0 has t and t + delta, sample i > 0 has t - delta
    // (3i - 1), t (3i) and, but for the last, t + delta (3i + 1).
    if (k == 2) {
        // The frames are still spaced three to a sample although there is one row per sample:
        // sample 2 reads frame 6 and fills row 2.
        for (int32_t i = 0; i < n; i++)
            store(i, S(samples[i], 3 * i));
    } else {
        // The share of a sample interval h between a section's row and its neighbour row. A cubic
        // piece has end derivative 3 (P1 - P0) / h, hence 1/3. For order 3 a knot halves the
        // interval, so the derivative is 2 (P1 - P0) / (h / 2), hence 1/4.
        const double c = k == 3 ? 0.25 : 1.0 / 3.0;
        row r0 = S(samples[0], 0);
        row r1 = S(double(samples[0]) + delta, 1, 0, samples[0]);
        // kk always belongs to the interval just before the next sample to be handled: the loop
        // uses it for P, then sets it anew for R and leaves that value for the following sample.
        double kk = (double(samples[1]) - samples[0]) * c / delta;
        blend(r0, r1, kk);
        store(0, r0);
        store(1, r1);
        for (int32_t i = 1; i < n - 1; i++) {
            const double t = samples[i];
            row P = S(t - delta, 3 * i - 1, 3 * i, t), Q = S(t, 3 * i),
                R = S(t + delta, 3 * i + 1, 3 * i, t);
            const double *f1 = frames[3 * i - 1], *f2 = frames[3 * i + 1];
            // Compares elements 2, 6, 10 and 14 of the frames on either side of the sample. A
            // difference under 0.001 counts as smooth, and both neighbour rows then follow the
            // section's own derivative.
            const double dist = std::sqrt((f1[2] - f2[2]) * (f1[2] - f2[2]) +
                                          (f1[6] - f2[6]) * (f1[6] - f2[6]) +
                                          (f1[10] - f2[10]) * (f1[10] - f2[10]) +
                                          (f1[14] - f2[14]) * (f1[14] - f2[14]));
            const double before = t - samples[i - 1], after = double(samples[i + 1]) - t;
            if (dist < 0.001) {
                blend(Q, P, kk);
                kk = after * c / delta;
                blend(Q, R, kk);
            } else {
                // At a corner the spine is evaluated delta to each side, so each neighbour row
                // gets the direction of its own branch.
                hpoint g1{0, 0, 0, 0}, g2{0, 0, 0, 0}, p{};
                curveeval(ctx->spine, t - delta, &p, &g1, nullptr);
                curveeval(ctx->spine, t + delta, &p, &g2, nullptr);
                const double a1[3] = {g1.wx, g1.wy, g1.wz}, a2[3] = {g2.wx, g2.wy, g2.wz};
                for (size_t j = 0; j < Q.size(); j++) {
                    // The mean must be taken before P and R are overwritten, since it is formed
                    // from both one-sided sections. P and R are then set off from the new Q, by
                    // the same vector for the whole row; the weight, component 3, gets no offset.
                    Q[j] = (P[j] + R[j]) / 2;
                    const size_t comp = j % 4;
                    const double off1 = comp < 3 ? before * c * a1[comp] : 0;
                    const double off2 = comp < 3 ? after * c * a2[comp] : 0;
                    P[j] = Q[j] - off1;
                    R[j] = Q[j] + off2;
                }
                // Nothing is blended with this value here, but the next sample or the closing row
                // needs it.
                kk = after * c / delta;
            }
            store(3 * i - 1, P);
            store(3 * i, Q);
            store(3 * i + 1, R);
        }
        // The last sample has only a row before it. With two samples the loop above does not run,
        // and kk still holds the first interval, which is also the last.
        const double t = samples[n - 1];
        row P = S(t - delta, 3 * (n - 1) - 1, 3 * (n - 1), t), Q = S(t, 3 * (n - 1));
        blend(Q, P, kk);
        store(3 * (n - 1) - 1, P);
        store(3 * (n - 1), Q);
    }
}

}  // namespace

// Takes one frame per sample. The sections are computed as rows on the keys' common u vector and
// then interpolated along v, so the surface passes through them. A null return means there is no
// record; the other early exits hand the record back without building further.
nurbs *makesweep(nurbs *result, nurbs *const *keys, int32_t count, int32_t degree, int32_t closed,
                 const float *samples, int32_t nsamples, const dmatrix4 *frames)
{
    result = reuse_result(result, "makesweep");
    if (!result || count < 1 || nsamples < 1 || !frames)
        return result;
    if (!combinekeys(result, keys, count))
        return result;
    const int32_t n_u = result->knotv[KNOT_U].n;
    // A closed surface repeats degree rows to wrap around: 8 samples of degree 3 give 11 rows.
    const int32_t rows = nsamples + (closed ? degree : 0);
    if (sizeproduct(rows, n_u, HPOINT_MAXCOUNT) < 0)
        return result;
    knotvector kv{};
    float *params = nullptr;
    std::vector<hpoint> grid(size_t(rows) * size_t(n_u));
    for (int32_t i = 0; i < nsamples; i++) {
        dmatrix4 M;
        sectionmatrix(M, frames[i], samples[i]);
        sweepsection(&grid[size_t(i) * size_t(n_u)], keys, count, samples[i], closed, M);
    }
    // Row 0 is repeated after the last sample so that the parameters also cover the closing
    // interval.
    if (closed)
        std::copy_n(grid.begin(), n_u, grid.begin() + long(nsamples) * n_u);
    params = makeparmsamples(grid.data(), nsamples + (closed ? 1 : 0), n_u);
    // The tests run in this order so that the point array is only resized once the knot vector is
    // known to describe exactly the rows that the grid holds.
    if (!params || !setlongknots(&kv, degree, closed, params, nsamples) || kv.n != rows ||
        nurbsallocpoints(result, rows * n_u, nullptr) != rows * n_u) {
        delete[] params;
        knotfree(&kv);
        return result;
    }
    knotfree(&result->knotv[KNOT_V]);
    result->knotv[KNOT_V] = kv;
    // The solver is given only the result, so the section points must already be in its point
    // array, where control points replace them.
    std::copy(grid.begin(), grid.end(), result->points);
    if (makeinterpolsystem(&result->knotv[KNOT_V], params, nsamples))
        solveinterpolsystem(result, KNOT_V);
    else
        chkclose(result, 1, 0);
    delete[] params;
    setclosedflag(result, keys, count, closed);
    buildsubs(result, keys, count, degree, closed, samples, nsamples, frames, makesweep);
    return result;
}

// Needs the frames of the one-sided layout, 3 nsamples - 2 of them, and at least two samples,
// because the rows are spaced by the intervals between samples.
nurbs *makesweeptang(nurbs *result, nurbs *const *keys, int32_t count, int32_t degree,
                     int32_t closed, const float *samples, int32_t nsamples,
                     const dmatrix4 *frames)
{
    result = reuse_result(result, "makesweeptang");
    if (!result || count < 1 || nsamples < 2 || !frames || degree < 1 || degree > 3)
        return result;
    if (!combinekeys(result, keys, count))
        return result;
    const int32_t n = nsamples;
    const int32_t k = degree + 1;
    // The first test keeps 3 * (n - 1) + 1 from overflowing before the second one uses it.
    if (sizeproduct(3, n, HPOINT_MAXCOUNT) < 0 ||
        sizeproduct(3 * (n - 1) + 1, result->knotv[KNOT_U].n, HPOINT_MAXCOUNT) < 0)
        return result;
    const int32_t nv = degree == 1 ? n : 3 * (n - 1) + 1;
    // The array must come to nv + k knots. For samples 0, 1, 2, degree 1 gives 0 0 1 2 2; degree 2
    // gives 0 0 0 .5 1 1 1.5 2 2 2 (7 rows + order 3); degree 3 gives 0 four times, 1 three times
    // and 2 four times (7 + 4).
    std::vector<float> knots{samples[0]};
    for (int32_t i = 0; i < n; i++) {
        if (degree == 1) {
            knots.push_back(samples[i]);
        } else if (degree == 2) {
            if (i > 0)
                knots.push_back((samples[i - 1] + samples[i]) / 2);
            knots.insert(knots.end(), 2, samples[i]);
        } else {
            knots.insert(knots.end(), 3, samples[i]);
        }
    }
    knots.push_back(samples[n - 1]);
    float *array = knotdup(knots.data(), int32_t(knots.size()));
    const int32_t n_u = result->knotv[KNOT_U].n;
    if (!array || nurbsallocpoints(result, nv * n_u, nullptr) != nv * n_u) {
        // The array is not yet owned by the result, so it has to be released here.
        free(array);
        return result;
    }
    knotfree(&result->knotv[KNOT_V]);
    // Must be in place before the rows are filled, since sweeptangrows takes the order, and with
    // it the row layout, from this vector. It takes over the array.
    result->knotv[KNOT_V] = knotvector{0, k, nv, 0, array};

    sweeptangrows(result, keys, count, closed, samples, n, frames);
    chkclose(result, 1, 0);
    setclosedflag(result, keys, count, closed);
    buildsubs(result, keys, count, degree, closed, samples, nsamples, frames, makesweeptang);
    return result;
}

int32_t chksweep(nurbs *nu)
{
    if (!nu || nu->oper != Sweep)
        return 0;
    int32_t c = chksweepparts(nu);
    c |= nurbschkchain(nu->Target);
    // A change is still reported when there is no spine to build along.
    if (!c || !nu->Operator_nu)
        return c;
    nuarray keys = nullptr;
    const int32_t count = makenuarray(nu, &keys);
    if (count < 1)
        return 0;
    sweepsettings(nu);
    int32_t degree = 0, nsamples = 0;
    float *samples = nullptr;
    dmatrix4 *frames = nullptr;
    const int32_t closed = initlongitudinal(keys, count, &degree, &samples, &nsamples, &frames);
    // A negative closed means the setup failed; the old geometry then stays, but the clean-up
    // below still runs.
    if (closed >= 0 && frames) {
        // The samples live in the build context; the builders get a copy so
        // that nothing they call can move them.
        std::vector<float> s(samples, samples + nsamples);
        if (current_sweep_context()->tangent)
            makesweeptang(nu, keys, count, degree, closed, s.data(), nsamples, frames);
        else
            makesweep(nu, keys, count, degree, closed, s.data(), nsamples, frames);
    }
    // Has to follow the builders, which read the spine and delta from the context. The frames
    // belong to this function and are deleted separately.
    endlongitudinal();
    delete[] frames;
    freenuarray(keys, count, 1);
    nurbsflags(nu, NU_REDISPLAY, 0);
    return c;
}

// The caller owns the returned curve. Nested records are built by recursion; one that cannot be
// built leaves its link null without failing the whole contour.
nurbs *interpolcontour(nurbs *const *keys, int32_t n, double t, int32_t closed)
{
    if (!keys || n < 1)
        return nullptr;
    nurbs *out = nurbsalloc(Curve, Nonoperator);
    if (!out)
        return nullptr;
    if (combine_nurbs_bis(&out->knotv[KNOT_U], keys, n, n, KNOT_U, 1) != 0) {
        nurbsdel(out);
        return nullptr;
    }
    const int32_t count = out->knotv[KNOT_U].n;
    if (nurbsallocpoints(out, count, nullptr) != count) {
        nurbsdel(out);
        return nullptr;
    }
    // With the identity in place of a frame the section stays in the keys' own coordinates instead
    // of being moved onto the spine.
    dmatrix4 I;
    dmatrix4identity(I);
    sweepsection(out->points, keys, n, t, closed, I);
    for (int32_t slot : {SLOT_NEXT, SLOT_IN}) {
        nuarray sub = nullptr;
        if (ptrnuarray(&sub, keys, slot, n)) {
            nurbs *child = interpolcontour(sub, n, t, closed);
            freenuarray(sub, n, 1);
            *(slot == SLOT_NEXT ? &out->Next : &out->In) = child;
        }
    }
    return out;
}

nurbs *insertcontour(nurbs *sweep, double t)
{
    if (!sweep || (sweep->oper != Sweep && sweep->oper != Swing) || !sweep->Target)
        return nullptr;
    nurbsclampparm(sweep->Operator_nu, &t);
    // Positions are compared in single precision, so a key that differs from t only by double
    // rounding counts as being at t.
    const float tf = float(t);
    nurbs *below = nullptr, *above = nullptr;
    // Looks for the nearest key on each side without relying on the chain's order. Keys at 0, 1
    // and 3 with t = 1.5 give 1 and 3; with t = 5 only the lower neighbour 3 is found and the list
    // has one entry.
    for (nurbs *k = sweep->Target; k; k = k->Next2) {
        const float p = float(k->pos);
        if (p <= tf && (!below || p > float(below->pos)))
            below = k;
        else if (p >= tf && (!above || p < float(above->pos)))
            above = k;
    }
    nurbs *list[2];
    int32_t n = 0;
    if (below)
        list[n++] = below;
    if (above)
        list[n++] = above;
    const int32_t closed = curveisclosed(sweep->Operator_nu, 0);
    nurbs *contour = interpolcontour(list, n, double(tf), closed);
    for (int32_t i = 0; i < n; i++)
        if (list[i]->scratch == list[i]) {
            list[i]->scratch = nullptr;
            nurbsdel(list[i]);
        }
    if (!contour)
        return nullptr;
    contour->pos = double(tf);
    nurbswalk(contour, setpos, &contour->pos);
    nurbslink(sweep->Target, SLOT_NEXT2, contour, 1, 1);
    return contour;
}

// Reading needs only the contour, so sweep may be null then. Setting clamps the caller's t as
// well, which tells it the position actually used.
void sweepcontourpos(nurbs *sweep, nurbs *contour, double *t, int32_t set)
{
    if (!contour || !t)
        return;
    if (!set) {
        *t = contour->pos;
        return;
    }
    if (!sweep)
        return;
    // A chain this long can only be a cycle.
    constexpr int max_chain = 10000;
    // Only a contour that is a key of this sweep is moved; for a stranger neither t nor any flag
    // changes.
    bool on_chain = false;
    int guard = 0;
    for (nurbs *key = sweep->Target; key && !on_chain && guard < max_chain; key = key->Next2, guard++)
        on_chain = key == contour;
    if (!on_chain)
        return;
    nurbsclampparm(sweep->Operator_nu, t);
    // Only the position changes; the key keeps its place in the Next2 chain.
    contour->pos = *t;
    nurbsflags(contour, NU_MARK_ALL, 0);
    nurbsflags(sweep->Target, NU_MARK_REDISPLAY, 0);
}
