#include "reference_triangulation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace tessum;

namespace {

using real = long double;

real orient(const Projection& pr, const Vertex& a, const Vertex& b, const Vertex& c) {
    real bu = real(b[pr.u]) - a[pr.u], bv = real(b[pr.v]) - a[pr.v];
    real cu = real(c[pr.u]) - a[pr.u], cv = real(c[pr.v]) - a[pr.v];
    return bu * cv - cu * bv;
}

real dist2(const Projection& pr, const Vertex& a, const Vertex& b) {
    real du = real(a[pr.u]) - b[pr.u], dv = real(a[pr.v]) - b[pr.v];
    return du * du + dv * dv;
}

int sgn(real x) { return (x > 0) - (x < 0); }

}  // namespace

namespace tessum_test {

// The straightforward merge: the closest pair of the loop reached last and a
// hole not yet reached, every pair compared; its bridge must leave both
// vertices into the face and cross no edge nor earlier bridge, else the
// shortest bridge from the whole ring that does (ordered by length, hole, ring
// entry, hole vertex), else the closest pair all the same.
std::vector<int32_t> reference_merge(const std::vector<Vertex>& v, const MeshFace& face, const Projection& pr) {
    const LoopList& loops = face.loops;
    if (loops.size() == 1) return loops[0].indices;
    auto turn = [&](int32_t a, int32_t b, int32_t c) {
        real d = orient(pr, v[a], v[b], v[c]);
        return pr.s ? -d : d;
    };
    auto in_angle = [&](int32_t p, int32_t a, int32_t n, int32_t t) {
        bool in = turn(p, a, t) > 0, out = turn(a, n, t) > 0;
        return turn(p, a, n) >= 0 ? in && out : in || out;
    };
    auto on_seg = [&](int32_t a, int32_t b, int32_t p) {
        auto between = [](real x, real lo, real hi) { return std::min(lo, hi) <= x && x <= std::max(lo, hi); };
        return between(v[p][pr.u], v[a][pr.u], v[b][pr.u]) && between(v[p][pr.v], v[a][pr.v], v[b][pr.v]);
    };
    auto meet = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        int o1 = sgn(orient(pr, v[a], v[b], v[c])), o2 = sgn(orient(pr, v[a], v[b], v[d]));
        int o3 = sgn(orient(pr, v[c], v[d], v[a])), o4 = sgn(orient(pr, v[c], v[d], v[b]));
        return (o1 != o2 && o3 != o4) || (o1 == 0 && on_seg(a, b, c)) || (o2 == 0 && on_seg(a, b, d)) ||
               (o3 == 0 && on_seg(c, d, a)) || (o4 == 0 && on_seg(c, d, b));
    };
    std::vector<int32_t> ring = loops[0].indices;
    std::vector<std::pair<int32_t, int32_t>> bridges;
    auto valid = [&](size_t k, size_t h, size_t b) {
        const auto& hi = loops[h].indices;
        const size_t r = ring.size(), n = hi.size();
        int32_t ia = ring[k], ib = hi[b];
        if (!in_angle(ring[(k + r - 1) % r], ia, ring[(k + 1) % r], ib)) return false;
        if (!in_angle(hi[(b + n - 1) % n], ib, hi[(b + 1) % n], ia)) return false;
        auto crosses = [&](int32_t c, int32_t d) { return c != ia && c != ib && d != ia && d != ib && meet(ia, ib, c, d); };
        for (const FaceLoop& l : loops)
            for (size_t e = 0; e < l.indices.size(); ++e)
                if (crosses(l.indices[e], l.indices[(e + 1) % l.indices.size()])) return false;
        for (auto [c, d] : bridges)
            if (crosses(c, d)) return false;
        return true;
    };
    std::vector<bool> visited(loops.size(), false);
    visited[0] = true;
    size_t cur = 0, entry = 0, base = 0;
    for (size_t left = loops.size() - 1; left > 0; --left) {
        const auto& ci = loops[cur].indices;
        bool found = false;
        real best = 0;
        size_t ba = 0, bh = 0, bb = 0;
        for (size_t h = 0; h < loops.size(); ++h) {
            if (visited[h]) continue;
            for (size_t a = 0; a < ci.size(); ++a)
                for (size_t b = 0; b < loops[h].indices.size(); ++b) {
                    real d = dist2(pr, v[ci[a]], v[loops[h].indices[b]]);
                    if (!found || d < best) {
                        found = true;
                        best = d;
                        ba = a;
                        bh = h;
                        bb = b;
                    }
                }
        }
        size_t k = base + (ba + ci.size() - entry) % ci.size();
        if (!valid(k, bh, bb)) {
            struct Cand {
                real d;
                size_t order, k, h, b;
            };
            std::vector<Cand> all;
            for (size_t h = 0; h < loops.size(); ++h) {
                if (visited[h]) continue;
                for (size_t r = 0; r < ring.size(); ++r)
                    for (size_t b = 0; b < loops[h].indices.size(); ++b) {
                        real d = dist2(pr, v[ring[r]], v[loops[h].indices[b]]);
                        if (!std::isnan(d)) all.push_back({d, all.size(), r, h, b});
                    }
            }
            std::sort(all.begin(), all.end(),
                      [](const Cand& x, const Cand& y) { return x.d < y.d || (x.d == y.d && x.order < y.order); });
            for (const Cand& c : all)
                if (valid(c.k, c.h, c.b)) {
                    k = c.k;
                    bh = c.h;
                    bb = c.b;
                    break;
                }
        }
        visited[bh] = true;
        const auto& hi = loops[bh].indices;
        bridges.push_back({ring[k], hi[bb]});
        std::vector<int32_t> part;
        for (size_t i = 0; i <= hi.size(); ++i) part.push_back(hi[(bb + i) % hi.size()]);
        part.push_back(ring[k]);
        ring.insert(ring.begin() + std::ptrdiff_t(k + 1), part.begin(), part.end());
        cur = bh;
        entry = bb;
        base = k + 1;
    }
    ring.push_back(ring[0]);
    return ring;
}

// The straightforward clipping: at every cut every position is looked at; of
// the ears (convex for the face's orientation, no other entry inside) the one
// with the shortest closing diagonal is cut, compared against a best kept in
// single precision, the first winning ties, position 0 when there is none.
std::vector<Triangle> reference_triangles(const std::vector<Vertex>& v, const MeshFace& face) {
    std::vector<Triangle> out;
    if (face.loops.size() == 1 && face.loops[0].indices.size() == 3) {
        const auto& t = face.loops[0].indices;
        return {Triangle{t[0], t[1], t[2]}};
    }
    const Projection pr = select_projection(face);
    std::vector<int32_t> list = reference_merge(v, face, pr);
    while (list.size() > 3) {
        const size_t n = list.size() - 1;
        size_t cut = 0;
        float best = FLT_MAX;
        for (size_t j = 0; j <= n; ++j) {
            int32_t p = list[j == 0 ? n : j - 1], c = list[j], nx = list[j == n ? 0 : j + 1];
            if (triangle_orientation(pr, v[p], v[c], v[nx]) != pr.s) continue;
            real len = dist2(pr, v[p], v[nx]);
            // Only a shorter one can replace the best: the emptiness test is
            // asked of those alone (the same choice, less time).
            if (!(len < real(best)) || !ear_is_empty(pr, p, c, nx, v, list)) continue;
            best = float(len);
            cut = j;
        }
        out.push_back({list[cut == 0 ? n : cut - 1], list[cut], list[cut == n ? 0 : cut + 1]});
        list.erase(list.begin() + std::ptrdiff_t(cut));
    }
    out.push_back({list[0], list[1], list[2]});
    return out;
}

}  // namespace tessum_test
