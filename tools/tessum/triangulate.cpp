#include "triangulate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tessum {

namespace {

using real = long double;  // extended precision for orientation and distances

real orientation_value(const Projection& pr, const Vertex& a, const Vertex& b, const Vertex& c) {
    real bu = real(b[pr.u]) - a[pr.u], bv = real(b[pr.v]) - a[pr.v];
    real cu = real(c[pr.u]) - a[pr.u], cv = real(c[pr.v]) - a[pr.v];
    return bu * cv - cu * bv;
}

real squared_distance(const Projection& pr, const Vertex& a, const Vertex& b) {
    real du = real(a[pr.u]) - b[pr.u], dv = real(a[pr.v]) - b[pr.v];
    return du * du + dv * dv;
}

// ---------------------------------------------------------------------------
// Bridges between loops

// Turn of a, b, c measured so that positive means "left" for the face's
// orientation: the face interior lies left of every boundary edge.
real turn(const Projection& pr, const Vertex& a, const Vertex& b, const Vertex& c) {
    real d = orientation_value(pr, a, b, c);
    return pr.s ? -d : d;
}

int sign(real x) { return (x > 0) - (x < 0); }

bool on_segment(const Projection& pr, const Vertex& a, const Vertex& b, const Vertex& p) {
    auto between = [](real x, real lo, real hi) { return std::min(lo, hi) <= x && x <= std::max(lo, hi); };
    return between(p[pr.u], a[pr.u], b[pr.u]) && between(p[pr.v], a[pr.v], b[pr.v]);
}

// Closed segments a-b and c-d meet (touching counts).
bool segments_meet(const Projection& pr, const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
    int o1 = sign(orientation_value(pr, a, b, c)), o2 = sign(orientation_value(pr, a, b, d));
    int o3 = sign(orientation_value(pr, c, d, a)), o4 = sign(orientation_value(pr, c, d, b));
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_segment(pr, a, b, c)) || (o2 == 0 && on_segment(pr, a, b, d)) ||
           (o3 == 0 && on_segment(pr, c, d, a)) || (o4 == 0 && on_segment(pr, c, d, b));
}

struct LoopPos {
    size_t loop, pos;
};

class BridgeFinder {
public:
    BridgeFinder(const Mesh& mesh, const MeshFace& face, const Projection& pr)
        : v_(mesh.vertices), loops_(face.loops), pr_(pr) {}

    // A bridge from vertex a of one loop to vertex b of another runs inside the
    // face: it leaves and enters between the neighbouring boundary edges and
    // meets no boundary edge and no bridge made before.
    bool valid(LoopPos a, LoopPos b) const {
        int32_t ia = index(a), ib = index(b);
        if (!in_cone(a, v_[ib]) || !in_cone(b, v_[ia])) return false;
        auto crosses = [&](int32_t c, int32_t d) {
            if (c == ia || c == ib || d == ia || d == ib) return false;
            return segments_meet(pr_, v_[ia], v_[ib], v_[c], v_[d]);
        };
        for (const FaceLoop& loop : loops_) {
            const auto& ix = loop.indices;
            for (size_t k = 0; k < ix.size(); ++k)
                if (crosses(ix[k], ix[(k + 1) % ix.size()])) return false;
        }
        for (auto [c, d] : bridges_)
            if (crosses(c, d)) return false;
        return true;
    }

    void add(LoopPos a, LoopPos b) { bridges_.push_back({index(a), index(b)}); }

    int32_t index(LoopPos p) const { return loops_[p.loop].indices[p.pos]; }

private:
    // Target t lies strictly inside the face's angle at vertex p.
    bool in_cone(LoopPos p, const Vertex& t) const {
        const auto& ix = loops_[p.loop].indices;
        size_t n = ix.size();
        const Vertex& prev = v_[ix[(p.pos + n - 1) % n]];
        const Vertex& at = v_[ix[p.pos]];
        const Vertex& next = v_[ix[(p.pos + 1) % n]];
        bool left_in = turn(pr_, prev, at, t) > 0, left_out = turn(pr_, at, next, t) > 0;
        return turn(pr_, prev, at, next) >= 0 ? left_in && left_out : left_in || left_out;
    }

    const std::vector<Vertex>& v_;
    const std::vector<FaceLoop>& loops_;
    const Projection& pr_;
    std::vector<std::pair<int32_t, int32_t>> bridges_;
};

// Appends loop entries from position `from` forward (cyclically) up to and
// including `to`; with `full`, a whole turn from `from` back to `from`.
void emit_range(std::vector<int32_t>& out, const std::vector<int32_t>& ix, size_t from, size_t to, bool full) {
    size_t n = ix.size(), i = from;
    out.push_back(ix[i]);
    if (full) {
        do {
            i = (i + 1) % n;
            out.push_back(ix[i]);
        } while (i != from);
        return;
    }
    while (i != to) {
        i = (i + 1) % n;
        out.push_back(ix[i]);
    }
}

bool face_is_sound(const Mesh& mesh, const MeshFace& face) {
    if (face.loops.empty()) return false;
    for (const FaceLoop& loop : face.loops) {
        if (loop.indices.size() < 3) return false;
        for (int32_t i : loop.indices)
            if (i < 0 || size_t(i) >= mesh.vertices.size()) return false;
    }
    return true;
}

}  // namespace

Projection select_projection(const MeshFace& face) {
    float a = std::fabs(face.plane[0]), b = std::fabs(face.plane[1]), c = std::fabs(face.plane[2]);
    Projection pr;
    if (b > a)
        pr.n = c > b ? 2 : 1;
    else
        pr.n = c > a ? 2 : 0;
    pr.u = (pr.n + 1) % 3;
    pr.v = (pr.n + 2) % 3;
    pr.s = face.plane[pr.n] < 0 ? 1 : 0;
    return pr;
}

int triangle_orientation(const Projection& proj, const Vertex& a, const Vertex& b, const Vertex& c) {
    return orientation_value(proj, a, b, c) < 0 ? 1 : 0;
}

bool ear_is_empty(const Projection& proj, int32_t p, int32_t c, int32_t n, const std::vector<Vertex>& vertices,
                  const std::vector<int32_t>& list) {
    const Vertex &vp = vertices[p], &vc = vertices[c], &vn = vertices[n];
    for (int32_t i : list) {
        if (i == p || i == c || i == n) continue;
        const Vertex& x = vertices[i];
        if (triangle_orientation(proj, vc, vp, x) != proj.s && triangle_orientation(proj, vp, vn, x) != proj.s &&
            triangle_orientation(proj, vn, vc, x) != proj.s)
            return false;
    }
    return true;
}

std::vector<int32_t> merge_face_loops(const Mesh& mesh, size_t face_no, const Projection& proj) {
    const MeshFace& face = mesh.faces[face_no];
    const auto& loops = face.loops;
    if (loops.size() == 1) return loops[0].indices;

    size_t total = 0;
    for (const FaceLoop& loop : loops) total += loop.indices.size() + 2;
    std::vector<int32_t> out;
    out.reserve(total - 1);

    BridgeFinder bridges(mesh, face, proj);
    std::vector<bool> visited(loops.size(), false);
    visited[0] = true;

    // The loops form one chain: each loop is left at its vertex closest to a
    // vertex of a loop not yet visited, and is finished after that loop comes
    // back. `pending` holds the way back: (loop, bridge position, entry position).
    struct Step {
        size_t loop, bridge, entry;
    };
    std::vector<Step> pending;
    size_t cur = 0, entry = 0;
    for (;;) {
        const auto& ci = loops[cur].indices;
        // The closest pair, strictly smaller replacing, first found on ties.
        bool found = false;
        LoopPos best_a{}, best_b{};
        real best = 0;
        for (size_t h = 0; h < loops.size(); ++h) {
            if (visited[h]) continue;
            const auto& hi = loops[h].indices;
            for (size_t a = 0; a < ci.size(); ++a)
                for (size_t b = 0; b < hi.size(); ++b) {
                    real d = squared_distance(proj, mesh.vertices[ci[a]], mesh.vertices[hi[b]]);
                    if (!found || d < best) {
                        found = true;
                        best = d;
                        best_a = {cur, a};
                        best_b = {h, b};
                    }
                }
        }
        if (!found) {
            emit_range(out, ci, entry, entry, true);
            break;
        }
        if (!bridges.valid(best_a, best_b)) {
            // The closest pair would cut across the face: take the closest
            // pair whose bridge stays inside, in the same search order.
            struct Candidate {
                real d;
                LoopPos a, b;
            };
            std::vector<Candidate> all;
            for (size_t h = 0; h < loops.size(); ++h) {
                if (visited[h]) continue;
                const auto& hi = loops[h].indices;
                for (size_t a = 0; a < ci.size(); ++a)
                    for (size_t b = 0; b < hi.size(); ++b)
                        all.push_back({squared_distance(proj, mesh.vertices[ci[a]], mesh.vertices[hi[b]]),
                                       {cur, a}, {h, b}});
            }
            std::stable_sort(all.begin(), all.end(), [](const Candidate& x, const Candidate& y) { return x.d < y.d; });
            for (const Candidate& c : all)
                if (bridges.valid(c.a, c.b)) {
                    best_a = c.a;
                    best_b = c.b;
                    break;
                }
        }
        bridges.add(best_a, best_b);
        size_t b = best_a.pos;
        emit_range(out, ci, entry, b, false);
        pending.push_back({cur, b, entry});
        visited[best_b.loop] = true;
        cur = best_b.loop;
        entry = best_b.pos;
    }
    while (!pending.empty()) {
        Step st = pending.back();
        pending.pop_back();
        emit_range(out, loops[st.loop].indices, st.bridge, st.entry, st.bridge == st.entry);
    }
    return out;
}

bool triangulate_face(Mesh& mesh, size_t face_no) {
    MeshFace& face = mesh.faces[face_no];
    if (!face_is_sound(mesh, face)) return false;
    // A triangle comes out as it is.
    if (face.loops.size() == 1 && face.loops[0].indices.size() == 3) return true;

    const Projection pr = select_projection(face);
    std::vector<int32_t> list = merge_face_loops(mesh, face_no, pr);
    const std::vector<Vertex>& v = mesh.vertices;

    std::vector<FaceLoop> triangles;
    triangles.reserve(list.size() - 2);
    auto append_triangle = [&](int32_t i, int32_t j, int32_t k) { triangles.push_back(FaceLoop{{i, j, k}}); };

    while (list.size() > 3) {
        const size_t n = list.size() - 1;
        size_t cut = 0;
        float best = FLT_MAX;
        for (size_t j = 0; j <= n; ++j) {
            int32_t p = list[j == 0 ? n : j - 1], c = list[j], nx = list[j == n ? 0 : j + 1];
            if (triangle_orientation(pr, v[p], v[c], v[nx]) != pr.s) continue;
            // Only an ear with a shorter diagonal can win, so the (costly)
            // emptiness test runs only for those.
            real len = squared_distance(pr, v[p], v[nx]);
            if (!(len < real(best))) continue;
            if (!ear_is_empty(pr, p, c, nx, v, list)) continue;
            best = float(len);
            cut = j;
        }
        append_triangle(list[cut == 0 ? n : cut - 1], list[cut], list[cut == n ? 0 : cut + 1]);
        list.erase(list.begin() + std::ptrdiff_t(cut));
    }
    append_triangle(list[0], list[1], list[2]);
    face.loops = std::move(triangles);
    return true;
}

size_t triangulate_faces(MeshList& list) {
    size_t refused = 0;
    for (Mesh& mesh : list)
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            if (!triangulate_face(mesh, f)) ++refused;
    return refused;
}

}  // namespace tessum
