#include "triangulate.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>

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

// The binary digits a number can take: |x| < 2^hi and x is a whole multiple
// of 2^lo. Zero takes none (hi far below lo), so it leaves a merge alone.
struct Span {
    int16_t hi, lo;
};
constexpr Span kNoDigits{-2000, 2000};

Span span_of(float f) {
    const uint32_t b = std::bit_cast<uint32_t>(f);
    uint32_t e = (b >> 23) & 0xffu, m = b & 0x7fffffu;
    if (e == 0 && m == 0) return kNoDigits;
    if (e != 0)
        m |= 0x800000u;
    else
        e = 1;  // subnormal
    const int base = int(e) - 150;
    return Span{int16_t(base + 32 - std::countl_zero(m)), int16_t(base + std::countr_zero(m))};
}

// Any of the numbers of either span.
Span span_merge(Span a, Span b) { return Span{std::max(a.hi, b.hi), std::min(a.lo, b.lo)}; }

// A difference of a number of span a and one of span b.
Span span_difference(Span a, Span b) { return Span{int16_t(std::max(a.hi, b.hi) + 1), std::min(a.lo, b.lo)}; }

int span_width(Span s) { return s.hi - s.lo; }

// Sizes a vector for n elements without touching them, asking for huge
// pages behind a large one: the clipping of a big face looks at its records
// all over, and with small pages most of those looks would also miss the
// address translation cache.
template <class T>
void reserve_large(std::vector<T>& v, size_t n) {
    v.reserve(n);
    prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// Digits of the extended precision: a difference or product whose digits fit
// is computed exactly.
constexpr int kRealDigits = std::numeric_limits<real>::digits;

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

// Target t lies strictly inside the face's angle at `at` between the boundary
// coming from `prev` and leaving to `next`.
bool in_angle(const Projection& pr, const std::vector<Vertex>& v, int32_t prev, int32_t at, int32_t next, int32_t t) {
    const Vertex &p = v[prev], &a = v[at], &n = v[next], &x = v[t];
    bool left_in = turn(pr, p, a, x) > 0, left_out = turn(pr, a, n, x) > 0;
    return turn(pr, p, a, n) >= 0 ? left_in && left_out : left_in || left_out;
}

// The merged list is built as a ring: the outer boundary, into which each hole
// is spliced at a bridge. A hole H entered at vertex h from ring entry k becomes
//   ring[k], H[h], H[h+1], ..., H[h-1], H[h], ring[k]
// so each occurrence of a vertex in the ring has its own pair of neighbours,
// and the angle between them is where a later bridge from that occurrence must
// leave.
class LoopMerger {
public:
    LoopMerger(const std::vector<Vertex>& vertices, const MeshFace& face, const Projection& pr)
        : v_(vertices), loops_(face.loops), pr_(pr), ring_(face.loops[0].indices) {}

    std::vector<int32_t>& ring() { return ring_; }
    const std::vector<int32_t>& ring() const { return ring_; }

    // A bridge from ring entry k to vertex `pos` of hole `hole` runs inside the
    // face: it leaves ring entry k between that entry's neighbours, enters the
    // hole's vertex between the hole's neighbouring edges, and meets no
    // boundary edge nor an earlier bridge.
    bool valid(size_t k, size_t hole, size_t pos) const {
        const auto& hi = loops_[hole].indices;
        const size_t r = ring_.size(), n = hi.size();
        int32_t ia = ring_[k], ib = hi[pos];
        if (!in_angle(ring_[(k + r - 1) % r], ia, ring_[(k + 1) % r], ib)) return false;
        if (!in_angle(hi[(pos + n - 1) % n], ib, hi[(pos + 1) % n], ia)) return false;
        auto meets = [&](int32_t c, int32_t d) {
            if (c == ia || c == ib || d == ia || d == ib) return false;
            return segments_meet(pr_, v_[ia], v_[ib], v_[c], v_[d]);
        };
        for (const FaceLoop& loop : loops_) {
            const auto& ix = loop.indices;
            for (size_t e = 0; e < ix.size(); ++e)
                if (meets(ix[e], ix[(e + 1) % ix.size()])) return false;
        }
        for (auto [c, d] : bridges_)
            if (meets(c, d)) return false;
        return true;
    }

    // Splices the hole into the ring after entry k, entering at vertex `pos`;
    // returns the ring position of the hole's entry vertex.
    size_t splice(size_t k, size_t hole, size_t pos) {
        const auto& hi = loops_[hole].indices;
        bridges_.push_back({ring_[k], hi[pos]});
        std::vector<int32_t> part;
        part.reserve(hi.size() + 2);
        for (size_t i = 0; i <= hi.size(); ++i) part.push_back(hi[(pos + i) % hi.size()]);
        part.push_back(ring_[k]);
        ring_.insert(ring_.begin() + std::ptrdiff_t(k + 1), part.begin(), part.end());
        return k + 1;
    }

    real distance(int32_t a, int32_t b) const { return squared_distance(pr_, v_[a], v_[b]); }

private:
    bool in_angle(int32_t prev, int32_t at, int32_t next, int32_t t) const {
        return tessum::in_angle(pr_, v_, prev, at, next, t);
    }

    const std::vector<Vertex>& v_;
    const LoopList& loops_;
    const Projection& pr_;
    std::vector<int32_t> ring_;
    std::vector<std::pair<int32_t, int32_t>> bridges_;
};

// The first entry of the list (other than p, c and n) inside the projected
// triangle p, c, n, or -1 when there is none.
int32_t ear_blocker(const Projection& proj, int32_t p, int32_t c, int32_t n, const std::vector<Vertex>& vertices,
                    const int32_t* list, size_t count) {
    const Vertex &vp = vertices[p], &vc = vertices[c], &vn = vertices[n];
    for (size_t k = 0; k < count; ++k) {
        const int32_t i = list[k];
        if (i == p || i == c || i == n) continue;
        const Vertex& x = vertices[i];
        if (triangle_orientation(proj, vc, vp, x) != proj.s && triangle_orientation(proj, vp, vn, x) != proj.s &&
            triangle_orientation(proj, vn, vc, x) != proj.s)
            return i;
    }
    return -1;
}

// Remembers, for each position of the clipping list, whether its triangle
// (previous, current, next) is empty. The answer depends only on the three
// entries and on which vertices are still in the list; entries only leave it,
// so an empty triangle stays empty, and a blocked one stays blocked while its
// blocking vertex is in the list. Only the two neighbours of a cut position get
// new triangles.
class EarCache {
public:
    explicit EarCache(const std::vector<int32_t>& list) : state_(list.size(), unknown), blocker_(list.size(), -1) {
        vertices_ = list;
        std::sort(vertices_.begin(), vertices_.end());
        vertices_.erase(std::unique(vertices_.begin(), vertices_.end()), vertices_.end());
        uses_.assign(vertices_.size(), 0);
        for (int32_t i : list) ++uses_[slot(i)];
    }

    bool empty(const Projection& pr, size_t j, int32_t p, int32_t c, int32_t n, const std::vector<Vertex>& v,
               const std::vector<int32_t>& list) {
        if (state_[j] == ear) return true;
        if (state_[j] == blocked && uses_[slot(blocker_[j])] > 0) return false;
        blocker_[j] = ear_blocker(pr, p, c, n, v, list.data(), list.size());
        state_[j] = blocker_[j] < 0 ? ear : blocked;
        return state_[j] == ear;
    }

    // Position `cut` of `list` was just removed; `removed` was its vertex.
    void erase(size_t cut, int32_t removed, size_t new_size) {
        --uses_[slot(removed)];
        state_.erase(state_.begin() + std::ptrdiff_t(cut));
        blocker_.erase(blocker_.begin() + std::ptrdiff_t(cut));
        state_[cut == 0 ? new_size - 1 : cut - 1] = unknown;
        state_[cut == new_size ? 0 : cut] = unknown;
    }

private:
    enum : int8_t { unknown, ear, blocked };
    size_t slot(int32_t index) const {
        return size_t(std::lower_bound(vertices_.begin(), vertices_.end(), index) - vertices_.begin());
    }
    std::vector<int8_t> state_;
    std::vector<int32_t> blocker_;
    std::vector<int32_t> vertices_;  // distinct vertices of the list, sorted
    std::vector<int32_t> uses_;      // how often each is still in the list
};

// Finds the shortest bridge from any ring entry to any hole not yet visited
// that stays inside the face; among equally short ones the first in the order
// hole, ring entry, hole vertex. Candidates are tested for validity nearest
// first, a batch at a time (growing), so no list of all pairs is built. Returns false,
// leaving k, h and b alone, when no bridge stays inside.
bool shortest_inside_bridge(const LoopMerger& merger, const LoopList& loops,
                            const std::vector<bool>& visited, size_t& k, size_t& h, size_t& b) {
    struct Candidate {
        real d;
        uint64_t order;
        size_t k, h, b;
    };
    auto before = [](const Candidate& x, const Candidate& y) {
        return x.d < y.d || (x.d == y.d && x.order < y.order);
    };
    size_t batch_size = 64;  // doubled after each batch up to a bound: few passes over all pairs
    const auto& ring = merger.ring();
    bool have_floor = false;
    Candidate floor{};
    std::vector<Candidate> batch;
    for (;;) {
        batch.clear();
        uint64_t order = 0;
        for (size_t hole = 0; hole < loops.size(); ++hole) {
            if (visited[hole]) continue;
            const auto& hi = loops[hole].indices;
            for (size_t r = 0; r < ring.size(); ++r)
                for (size_t pos = 0; pos < hi.size(); ++pos) {
                    Candidate c{merger.distance(ring[r], hi[pos]), order++, r, hole, pos};
                    if (std::isnan(c.d) || (have_floor && !before(floor, c))) continue;
                    if (batch.size() < batch_size) {
                        batch.push_back(c);
                        std::push_heap(batch.begin(), batch.end(), before);
                    } else if (before(c, batch.front())) {
                        std::pop_heap(batch.begin(), batch.end(), before);
                        batch.back() = c;
                        std::push_heap(batch.begin(), batch.end(), before);
                    }
                }
        }
        if (batch.empty()) return false;
        std::sort_heap(batch.begin(), batch.end(), before);
        for (const Candidate& c : batch)
            if (merger.valid(c.k, c.h, c.b)) {
                k = c.k;
                h = c.h;
                b = c.b;
                return true;
            }
        floor = batch.back();
        have_floor = true;
        batch_size = std::min<size_t>(2 * batch_size, 1 << 16);
    }
}

// A uniform grid over a box of the projection plane, cells numbered row by
// row, about square and about as many as asked for. cover() visits every cell
// that a segment or triangle, widened by a margin, touches: a shape within the
// margin of it touches one of them too.
class CellGrid {
public:
    CellGrid() = default;
    CellGrid(double lo_u, double lo_v, double hi_u, double hi_v, size_t want) : lo_u_(lo_u), lo_v_(lo_v) {
        const double eu = hi_u - lo_u, ev = hi_v - lo_v;
        const double side = eu > 0 && ev > 0 ? std::sqrt(eu * ev / double(want)) : std::max(eu, ev) / double(want);
        auto count = [&](double e) { return side > 0 && e > 0 ? int(std::clamp(std::ceil(e / side), 1.0, 4096.0)) : 1; };
        nu_ = count(eu);
        nv_ = count(ev);
        su_ = eu > 0 ? nu_ / eu : 0;
        sv_ = ev > 0 ? nv_ / ev : 0;
        // Covers the rounding of the cell bounds and of the edge crossings.
        const double far = std::max({std::fabs(lo_u), std::fabs(lo_v), std::fabs(hi_u), std::fabs(hi_v)});
        slack_ = 0x1p-30 * std::max(eu, ev) + 0x1p-40 * far;
    }
    size_t cells() const { return size_t(nu_) * size_t(nv_); }

    // Visits the cells touched by the shape of n (2 or 3) points widened by
    // margin, row by row, until visit returns false; false then.
    template <class Visit>
    bool cover(const double (*p)[2], int n, double margin, Visit visit) const {
        const double wide = margin + slack_;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, p[i][1]);
            hi = std::max(hi, p[i][1]);
        }
        const int r1 = row(hi + wide);
        for (int r = row(lo - wide); r <= r1; ++r) {
            // The shape's extent along u within the row, widened.
            double s0 = -HUGE_VAL, s1 = HUGE_VAL;
            if (nv_ > 1) {
                s0 = lo_v_ + r / sv_ - wide;
                s1 = lo_v_ + (r + 1) / sv_ + wide;
            }
            double umin = HUGE_VAL, umax = -HUGE_VAL;
            auto take = [&](double u) {
                umin = std::min(umin, u);
                umax = std::max(umax, u);
            };
            for (int i = 0; i < n; ++i) {
                if (p[i][1] >= s0 && p[i][1] <= s1) take(p[i][0]);
                if (nv_ == 1 || (n == 2 && i == 1)) continue;
                const double *a = p[i], *b = p[(i + 1) % n];
                for (double y : {s0, s1})
                    if ((a[1] < y && y < b[1]) || (b[1] < y && y < a[1]))
                        take(a[0] + (y - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
            }
            if (umin > umax) continue;
            const int c1 = col(umax + wide);
            for (int c = col(umin - wide); c <= c1; ++c)
                if (!visit(uint32_t(r) * uint32_t(nu_) + uint32_t(c))) return false;
        }
        return true;
    }

private:
    int col(double u) const { return int(std::clamp((u - lo_u_) * su_, 0.0, double(nu_ - 1))); }
    int row(double v) const { return int(std::clamp((v - lo_v_) * sv_, 0.0, double(nv_ - 1))); }
    double lo_u_ = 0, lo_v_ = 0, su_ = 0, sv_ = 0, slack_ = 0;
    int nu_ = 1, nv_ = 1;
};

// The ear clipping of a long list, with the same cuts as the plain loop in
// triangulate_face but without its quadratic time. The plain loop cuts, at each
// step, the ear whose closing diagonal it finds shortest while scanning the list
// in order: a candidate replaces the best so far when its length (extended
// precision) is below the best, which is kept in single precision. The winner
// is therefore among the ears whose length rounds to the smallest single
// precision value F: the first of them in list order, unless a later one has a
// length below F itself, in which case the last such one. Convex positions are
// kept in two heaps to find that directly; whether a triangle is empty is asked
// only of those at the top, looked up through a k-d tree of the list's points,
// and remembered as the plain loop remembers it (an empty triangle stays empty
// while entries only leave the list; a blocked one stays blocked while its
// blocking vertex is still there).
class IndexedEarClipper {
public:
    IndexedEarClipper(const Projection& pr, const std::vector<Vertex>& v, const int32_t* list, size_t size)
        : pr_(pr), v_(v), list_(list), m_(uint32_t(size)) {}

    // Indexing needs finite projected coordinates; the plain loop takes the
    // others.
    static bool usable(const Projection& pr, const std::vector<Vertex>& v, const int32_t* list, size_t size) {
        for (size_t k = 0; k < size; ++k)
            if (!std::isfinite(v[list[k]][pr.u]) || !std::isfinite(v[list[k]][pr.v])) return false;
        return true;
    }

    template <class Append>
    void run(Append append) {
        setup();
        for (uint32_t pos = 0; pos < m_; ++pos) evaluate(pos);
        for (uint32_t left = m_; left > 3; --left) {
            uint32_t cut = choose();
            append(list_[n_[cut].prev], list_[cut], list_[n_[cut].next]);
            remove(cut);
        }
        append(list_[head_], list_[n_[head_].next], list_[n_[n_[head_].next].next]);
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // All that is known of one position of the list, in one record so that
    // looking at a position touches one place of memory.
    struct Node {
        uint32_t prev, next;    // neighbours in the list still to clip (kNone once cut)
        uint32_t at;            // place in the k-d tree's points
        // The position that stands for this position's vertex (the first of
        // those holding it); for that one, how often the vertex is still in
        // the list and the first position whose triangle it blocks.
        uint32_t slot, uses, blocks;
        uint32_t blocker;        // slot of the vertex blocking this triangle, or kNone
        uint32_t bprev, bnext;   // in the list of the positions that vertex blocks
        bool verified;           // its triangle was found empty
        float first_f, last_f;   // lengths it is filed with in the two heaps, NaN when not filed
    };

    // The k-d tree that answers "is any entry inside this triangle": each
    // node holds the box of its positions and how many are still in the list.
    struct KdPoint {
        float u, v;
        uint32_t pos;
        int32_t index;  // the vertex, or -1 once the position is cut
    };
    struct KdNode {
        float lo_u, lo_v, hi_u, hi_v;
        uint32_t begin, end, left, right, parent;
        Span su, sv;  // digits of all its points' coordinates (cut ones too)
    };
    // The part of the plane a node's points were split off to: a point
    // strictly inside it is below that node if anywhere.
    struct Cell {
        float lo_u, lo_v, hi_u, hi_v;
    };

    // A heap of filed positions, each with the single precision length of
    // its closing diagonal: shortest on top, then first (or, for the second,
    // last) in the list. A position's record holds the length it is filed
    // with (NaN when it is not filed), so taking a position out or filing it
    // anew touches only its own record: entries that no longer match their
    // record are dropped when they come to the top, and the heap is rebuilt
    // from the matching ones when stale entries outnumber them. Four
    // children to a node: half the levels of a binary heap, and the children
    // compared at a step share a cache line.
    struct Item {
        float f;
        uint32_t pos;
    };
    template <bool kLastFirst>
    class Heap {
    public:
        Heap(std::vector<Node>& nodes, float Node::*filed) : nodes_(nodes), filed_(filed) {}
        void reserve(size_t n) { reserve_large(items_, n); }
        // Drops stale entries from the top; false when none is left.
        bool settle() {
            while (!items_.empty() && !current(items_.front())) pop();
            return !items_.empty();
        }
        const Item& top() const { return items_.front(); }
        void set(Item it) {
            float& filed = nodes_[it.pos].*filed_;
            if (filed == it.f) return;  // its entry is in the heap
            if (std::isnan(filed)) ++filed_count_;
            filed = it.f;
            if (items_.size() >= 2 * filed_count_ + 64) rebuild();
            items_.push_back(it);
            up(items_.size() - 1, it);
        }
        void erase(uint32_t pos) {
            float& filed = nodes_[pos].*filed_;
            if (std::isnan(filed)) return;
            filed = NAN;
            --filed_count_;
        }

    private:
        static constexpr size_t kArity = 4;
        static bool before(const Item& a, const Item& b) {
            return a.f < b.f || (a.f == b.f && (kLastFirst ? a.pos > b.pos : a.pos < b.pos));
        }
        bool current(const Item& it) const { return nodes_[it.pos].*filed_ == it.f; }
        void pop() {
            const Item last = items_.back();
            items_.pop_back();
            if (!items_.empty()) down(0, last);
        }
        // Keeps one entry for each filed position.
        void rebuild() {
            std::vector<Item>& v = items_;
            size_t kept = 0;
            for (const Item& it : v)
                if (current(it)) v[kept++] = it;
            v.resize(kept);
            std::sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.pos < b.pos; });
            v.erase(std::unique(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.pos == b.pos; }),
                    v.end());
            for (size_t at = v.size(); at-- > 0;) down(at, v[at]);  // down takes its item by value
        }
        void up(size_t at, Item it) {
            while (at > 0) {
                const size_t parent = (at - 1) / kArity;
                if (!before(it, items_[parent])) break;
                items_[at] = items_[parent];
                at = parent;
            }
            items_[at] = it;
        }
        void down(size_t at, Item it) {
            const size_t n = items_.size();
            for (;;) {
                const size_t first = kArity * at + 1;
                if (first >= n) break;
                size_t child = first;
                for (size_t c = first + 1; c < std::min(first + kArity, n); ++c)
                    if (before(items_[c], items_[child])) child = c;
                if (!before(items_[child], it)) break;
                items_[at] = items_[child];
                at = child;
            }
            items_[at] = it;
        }
        std::vector<Node>& nodes_;
        float Node::*filed_;
        std::vector<Item> items_;
        size_t filed_count_ = 0;
    };

    void setup() {
        reserve_large(n_, m_);
        n_.resize(m_);
        for (uint32_t i = 0; i < m_; ++i) {
            Node& n = n_[i];
            n.prev = i == 0 ? m_ - 1 : i - 1;
            n.next = i + 1 == m_ ? 0 : i + 1;
            n.blocker = n.bprev = n.bnext = n.blocks = kNone;
            n.uses = 0;
            n.verified = false;
            n.first_f = n.last_f = NAN;
        }
        head_ = 0;

        double min_u = HUGE_VAL, min_v = HUGE_VAL, max_u = -HUGE_VAL, max_v = -HUGE_VAL;
        for (uint32_t k = 0; k < m_; ++k) {
            const int32_t i = list_[k];
            min_u = std::min(min_u, double(v_[i][pr_.u]));
            max_u = std::max(max_u, double(v_[i][pr_.u]));
            min_v = std::min(min_v, double(v_[i][pr_.v]));
            max_v = std::max(max_v, double(v_[i][pr_.v]));
        }
        extent_ = std::max(max_u - min_u, max_v - min_v);
        far_ = std::max({std::fabs(min_u), std::fabs(max_u), std::fabs(min_v), std::fabs(max_v)});
        {
            // The positions of one vertex: the first of them stands for all.
            std::vector<std::pair<int32_t, uint32_t>> by_vertex(m_);
            for (uint32_t i = 0; i < m_; ++i) by_vertex[i] = {list_[i], i};
            std::sort(by_vertex.begin(), by_vertex.end());
            for (uint32_t k = 0; k < m_; ++k)
                n_[by_vertex[k].second].slot =
                    k > 0 && by_vertex[k].first == by_vertex[k - 1].first ? n_[by_vertex[k - 1].second].slot
                                                                          : by_vertex[k].second;
        }
        for (uint32_t i = 0; i < m_; ++i) ++n_[n_[i].slot].uses;
        reserve_large(kp_, m_);
        kp_.resize(m_);
        for (uint32_t i = 0; i < m_; ++i) {
            const Vertex& x = v_[list_[i]];
            kp_[i] = KdPoint{x[pr_.u], x[pr_.v], i, list_[i]};
        }
        reserve_large(kd_, 2 * (m_ / 8 + 1));
        reserve_large(cell_, 2 * (m_ / 8 + 1));
        build(0, m_, kNone, Cell{-HUGE_VALF, -HUGE_VALF, HUGE_VALF, HUGE_VALF});
        for (uint32_t k = 0; k < m_; ++k) n_[kp_[k].pos].at = k;
        reserve_large(leaf_of_, m_);
        leaf_of_.resize(m_);
        for (uint32_t id = 0; id < kd_.size(); ++id)
            if (kd_[id].left == kNone)
                for (uint32_t k = kd_[id].begin; k < kd_[id].end; ++k) leaf_of_[k] = id;
        first_.reserve(m_);
        last_.reserve(m_);
    }

    // triangle_orientation, settled in double precision where the value is
    // far enough from zero that the extended computation must have the same
    // sign; near zero, the extended computation itself.
    int orientation(const Vertex& a, const Vertex& b, const Vertex& c) const {
        const double bu = double(b[pr_.u]) - a[pr_.u], bv = double(b[pr_.v]) - a[pr_.v];
        const double cu = double(c[pr_.u]) - a[pr_.u], cv = double(c[pr_.v]) - a[pr_.v];
        const double l = bu * cv, r = cu * bv, d = l - r;
        const double bound = (std::fabs(l) + std::fabs(r)) * 0x1p-45;
        if (d > bound) return 0;
        if (d < -bound) return 1;
        return triangle_orientation(pr_, a, b, c);
    }

    // Whether the orientations that test a point against the triangle p, c,
    // n (c, p, x; p, n, x; n, c, x) are computed exactly for every point of
    // a node, from the digits its coordinates can take: the differences and
    // products of the extended computation then take no rounding, and the
    // signs are those of the true values.
    class ExactTests {
    public:
        ExactTests(const Projection& pr, const Vertex& p, const Vertex& c, const Vertex& n) {
            const Span u[3] = {span_of(c[pr.u]), span_of(p[pr.u]), span_of(n[pr.u])};
            const Span v[3] = {span_of(c[pr.v]), span_of(p[pr.v]), span_of(n[pr.v])};
            // Edge k runs from anchor k to anchor k + 1 (c to p, p to n, n to c).
            int wu = 0, wv = 0;
            for (int k = 0; k < 3; ++k) {
                wu = std::max(wu, span_width(span_difference(u[k], u[(k + 1) % 3])));
                wv = std::max(wv, span_width(span_difference(v[k], v[(k + 1) % 3])));
                anchor_u_ = span_merge(anchor_u_, u[k]);
                anchor_v_ = span_merge(anchor_v_, v[k]);
            }
            // The edges themselves exact; a point's u difference multiplies
            // an edge's v difference and the other way round.
            usable_ = wu <= kRealDigits && wv <= kRealDigits;
            room_u_ = kRealDigits - wv;
            room_v_ = kRealDigits - wu;
            // The triangle's own orientation (p, c, n: c - p against n - p)
            // exact too, so that a triangle tested as turning one way does.
            const Span cpu = span_difference(u[0], u[1]), cpv = span_difference(v[0], v[1]);
            const Span npu = span_difference(u[2], u[1]), npv = span_difference(v[2], v[1]);
            usable_ = usable_ && span_width(cpu) + span_width(npv) <= kRealDigits &&
                      span_width(npu) + span_width(cpv) <= kRealDigits;
        }
        bool exact(Span su, Span sv) const {
            return usable_ && span_width(span_difference(su, anchor_u_)) <= room_u_ &&
                   span_width(span_difference(sv, anchor_v_)) <= room_v_;
        }

    private:
        Span anchor_u_ = kNoDigits, anchor_v_ = kNoDigits;
        int room_u_ = 0, room_v_ = 0;
        bool usable_ = false;
    };

    // The triangle p of a search, and whether a node's box, widened by
    // margin, may hold a point of it: the box meets the triangle's box and
    // lies wholly outside none of its edges (turn gives the side of the
    // inside). For each edge only the box's corner farthest inside is
    // looked at, with a slack above the rounding of that value.
    class TriangleRegion {
    public:
        TriangleRegion(const double (*p)[2], double turn) {
            lo_u_ = std::min({p[0][0], p[1][0], p[2][0]});
            hi_u_ = std::max({p[0][0], p[1][0], p[2][0]});
            lo_v_ = std::min({p[0][1], p[1][1], p[2][1]});
            hi_v_ = std::max({p[0][1], p[1][1], p[2][1]});
            for (int i = 0; i < 3; ++i) {
                Edge& e = edge_[i];
                e.su = p[i][0];
                e.sv = p[i][1];
                e.du = turn * (p[(i + 1) % 3][0] - p[i][0]);
                e.dv = turn * (p[(i + 1) % 3][1] - p[i][1]);
                e.slack = 0x1p-30 * (std::fabs(e.du) + std::fabs(e.dv));
            }
        }
        bool meets(const KdNode& n, double margin) const {
            const double x0 = double(n.lo_u) - margin, x1 = double(n.hi_u) + margin;
            const double y0 = double(n.lo_v) - margin, y1 = double(n.hi_v) + margin;
            if (x0 > hi_u_ || x1 < lo_u_ || y0 > hi_v_ || y1 < lo_v_) return false;
            for (const Edge& e : edge_) {
                // f = du (y - sv) - dv (x - su) grows inwards: the corner
                // with the largest f.
                const double x = e.dv > 0 ? x0 : x1, y = e.du > 0 ? y1 : y0;
                const double f = e.du * (y - e.sv) - e.dv * (x - e.su);
                if (f < -e.slack * (std::fabs(x - e.su) + std::fabs(y - e.sv))) return false;
            }
            return true;
        }

    private:
        struct Edge {
            double su, sv, du, dv, slack;
        };
        double lo_u_, hi_u_, lo_v_, hi_v_;
        Edge edge_[3];
    };

    // A position of the list whose point lies inside the triangle p, c, n, or
    // kNone. Points outside the triangle widened by a margin cannot test
    // inside however the orientations round, unless the triangle is extremely
    // thin.
    uint32_t find_blocker(uint32_t c) const {
        const int32_t ip = list_[n_[c].prev], ic = list_[c], in = list_[n_[c].next];
        const Vertex &a = v_[ip], &b = v_[ic], &d = v_[in];
        const double au = a[pr_.u], av = a[pr_.v], bu = b[pr_.u], bv = b[pr_.v], du = d[pr_.u], dv = d[pr_.v];
        const double p[3][2] = {{au, av}, {bu, bv}, {du, dv}};
        // Squared edge lengths: the triangle is thin when its doubled area is
        // small against the two longer edges (the sine of its smallest angle).
        double e[3] = {(au - bu) * (au - bu) + (av - bv) * (av - bv), (bu - du) * (bu - du) + (bv - dv) * (bv - dv),
                       (du - au) * (du - au) + (dv - av) * (dv - av)};
        std::sort(e, e + 3);
        const double area2 = double(orientation_value(pr_, a, b, d));
        const double lo_u = std::min({au, bu, du}), hi_u = std::max({au, bu, du});
        const double lo_v = std::min({av, bv, dv}), hi_v = std::max({av, bv, dv});
        const TriangleRegion region(p, area2 > 0 ? 1 : -1);
        const uint32_t corners[3] = {n_[n_[c].prev].at, n_[c].at, n_[n_[c].next].at};
        if (e[2] == 0) {
            // All three at one point: every edge difference is zero, so every
            // orientation is exactly zero, the triangle's own too. It is a
            // candidate only when zero is the face's own turn (evaluate files
            // no other), and then no entry tests inside.
            return kNone;
        }
        if (!(std::fabs(area2) > 0x1p-30 * std::sqrt(e[1] * e[2]))) {
            // A thin triangle: a point far from it may still test inside when
            // it lies on (or within rounding of) the line of one of its
            // edges, however far along; the triangle itself lies within that
            // band around its longest edge. That takes rounding, so only
            // nodes with a point whose tests may round are looked at along
            // those lines; a point tested exactly is inside only within the
            // triangle (none for three points on a line tested as turning
            // the face's way), which only nodes that meet it can hold.
            const ExactTests exact(pr_, a, b, d);
            const double band = 0x1p-26 * extent_ + 0x1p-40 * far_;
            // When the three edges run along one line (a flat triangle, not a
            // needle with a short edge across), the band around the longest
            // edge's line holds the bands of the others.
            int longest = 0;
            double len[3];
            for (int i = 0; i < 3; ++i) {
                const double eu = p[(i + 1) % 3][0] - p[i][0], ev = p[(i + 1) % 3][1] - p[i][1];
                len[i] = std::sqrt(eu * eu + ev * ev);
                if (len[i] > len[longest]) longest = i;
            }
            bool flat = true;
            {
                const double lu = p[(longest + 1) % 3][0] - p[longest][0], lv = p[(longest + 1) % 3][1] - p[longest][1];
                for (int i = 0; i < 3; ++i) {
                    const double eu = p[(i + 1) % 3][0] - p[i][0], ev = p[(i + 1) % 3][1] - p[i][1];
                    flat = flat && std::fabs(eu * lv - ev * lu) <= 0x1p-30 * len[i] * len[longest];
                }
            }
            // Any point within the triangle, from the lowest node holding it.
            const uint32_t q = search_from_corners(
                ip, ic, in, [&](const KdNode& n) { return region.meets(n, 0); },
                [&](float x, float y) { return x >= lo_u && x <= hi_u && y >= lo_v && y <= hi_v; },
                enclosing(n_[c].at, lo_u, lo_v, hi_u, hi_v), corners);
            if (q != kNone) return q;
            if (exact.exact(kd_[0].su, kd_[0].sv)) return kNone;
            // Points whose tests may round, along the lines.
            for (int i = 0; i < 3; ++i) {
                if (flat && i != longest) continue;
                const double* s = p[i];
                const double* t = p[(i + 1) % 3];
                const double eu = t[0] - s[0], ev = t[1] - s[1];
                if (eu == 0 && ev == 0) continue;
                const double norm = std::fabs(eu) + std::fabs(ev);
                const uint32_t r = search(ip, ic, in, [&](const KdNode& n) {
                    if (exact.exact(n.su, n.sv)) return false;
                    int below = 0, above = 0;
                    for (double x : {double(n.lo_u) - band, double(n.hi_u) + band})
                        for (double y : {double(n.lo_v) - band, double(n.hi_v) + band}) {
                            const double f = eu * (y - s[1]) - ev * (x - s[0]);
                            below += f < -band * norm;
                            above += f > band * norm;
                        }
                    return below < 4 && above < 4;
                }, [&](float x, float y) {
                    if (exact.exact(span_of(x), span_of(y))) return false;
                    const double f = eu * (double(y) - s[1]) - ev * (double(x) - s[0]);
                    return std::fabs(f) <= 2 * band * norm;
                });
                if (r != kNone) return r;
            }
            return kNone;
        }
        // Points farther than the margin from the triangle cannot test inside
        // however the orientations round: nodes whose box, widened by the
        // margin, misses the triangle are passed over.
        const double margin = 0x1p-16 * std::max(hi_u - lo_u, hi_v - lo_v) + 0x1p-40 * far_;
        return search_from_corners(
            ip, ic, in, [&](const KdNode& n) { return region.meets(n, margin); },
            [&](float x, float y) {
                return x >= lo_u - margin && x <= hi_u + margin && y >= lo_v - margin && y <= hi_v + margin;
            },
            enclosing(n_[c].at, lo_u - margin, lo_v - margin, hi_u + margin, hi_v + margin), corners);
    }

    // The lowest node above the leaf of place `at` whose cell holds the box
    // lo_u..hi_u, lo_v..hi_v strictly inside: every point of the box is
    // below it. A search of a small region starts there, not at the root.
    uint32_t enclosing(uint32_t at, double lo_u, double lo_v, double hi_u, double hi_v) const {
        uint32_t id = leaf_of_[at];
        for (;;) {
            const Cell& c = cell_[id];
            if (id == 0 || (lo_u > c.lo_u && hi_u < c.hi_u && lo_v > c.lo_v && hi_v < c.hi_v)) return id;
            id = kd_[id].parent;
        }
    }

    // The first live position of leaf `leaf` with a point that near accepts
    // and that lies inside the triangle ip, ic, in; kNone when there is none.
    template <class Near>
    uint32_t scan_leaf(uint32_t leaf, int32_t ip, int32_t ic, int32_t in, Near near) const {
        const Vertex &vp = v_[ip], &vc = v_[ic], &vn = v_[in];
        const KdNode& n = kd_[leaf];
        for (uint32_t k = n.begin; k < n.end; ++k) {
            const KdPoint& x = kp_[k];
            const int32_t i = x.index;
            if (i < 0 || i == ip || i == ic || i == in || !near(x.u, x.v)) continue;
            const Vertex& vx = v_[i];
            if (orientation(vc, vp, vx) != pr_.s && orientation(vp, vn, vx) != pr_.s && orientation(vn, vc, vx) != pr_.s)
                return x.pos;
        }
        return kNone;
    }

    // search() over the nodes below `top`, which lie below it all: from the
    // leaves of the triangle's own three places up to `top`, the other child
    // at each step is searched down; the nodes on those ways need no test.
    // A long thin triangle so costs one test a level at each end rather than
    // two.
    template <class MayHold, class Near>
    uint32_t search_from_corners(int32_t ip, int32_t ic, int32_t in, MayHold may_hold, Near near, uint32_t top,
                                 const uint32_t (&corner)[3]) const {
        // Whether node n holds the place of one of the first `count` corners.
        auto holds = [&](const KdNode& n, int count) {
            for (int j = 0; j < count; ++j)
                if (n.begin <= corner[j] && corner[j] < n.end) return true;
            return false;
        };
        for (int j = 0; j < 3; ++j) {
            uint32_t z = leaf_of_[corner[j]];
            if (holds(kd_[z], j)) continue;  // an earlier corner's leaf
            uint32_t q = scan_leaf(z, ip, ic, in, near);
            if (q != kNone) return q;
            while (z != top && kd_[z].parent != kNone) {
                const KdNode& up = kd_[kd_[z].parent];
                if (holds(up, j)) break;  // an earlier corner's way goes on from here
                const uint32_t other = up.left == z ? up.right : up.left;
                // A node holding a later corner is on that corner's way.
                if (!holds(kd_[other], 3) && (q = search(ip, ic, in, may_hold, near, other)) != kNone) return q;
                z = kd_[z].parent;
            }
        }
        return kNone;
    }

    // The first live position found, in a node that may_hold accepts and
    // with a point that near accepts, whose point lies inside the triangle
    // ip, ic, in; kNone when there is none.
    template <class MayHold, class Near>
    uint32_t search(int32_t ip, int32_t ic, int32_t in, MayHold may_hold, Near near, uint32_t from = 0) const {
        uint32_t stack[64];
        int top = 0;
        stack[top++] = from;
        while (top > 0) {
            const uint32_t id = stack[--top];
            const KdNode& n = kd_[id];
            // A node whose points are all cut has an empty box.
            if (!(n.lo_u <= n.hi_u) || !may_hold(n)) continue;
            if (n.left == kNone) {
                const uint32_t q = scan_leaf(id, ip, ic, in, near);
                if (q != kNone) return q;
                continue;
            }
            stack[top++] = n.right;
            stack[top++] = n.left;
        }
        return kNone;
    }

    // The k-d tree of the list's positions: boxes of the positions still in
    // the list below each node, leaves of a few positions.
    uint32_t build(uint32_t begin, uint32_t end, uint32_t parent, Cell cell) {
        const uint32_t id = uint32_t(kd_.size());
        cell_.push_back(cell);
        kd_.push_back(KdNode{0, 0, 0, 0, begin, end, kNone, kNone, parent, kNoDigits, kNoDigits});
        float lo_u = HUGE_VALF, lo_v = HUGE_VALF, hi_u = -HUGE_VALF, hi_v = -HUGE_VALF;
        for (uint32_t k = begin; k < end; ++k) {
            lo_u = std::min(lo_u, kp_[k].u);
            hi_u = std::max(hi_u, kp_[k].u);
            lo_v = std::min(lo_v, kp_[k].v);
            hi_v = std::max(hi_v, kp_[k].v);
        }
        Span su = kNoDigits, sv = kNoDigits;
        if (end - begin > 16) {
            const uint32_t mid = begin + (end - begin) / 2;
            const bool along_u = double(hi_u) - lo_u >= double(hi_v) - lo_v;
            std::nth_element(kp_.begin() + begin, kp_.begin() + mid, kp_.begin() + end,
                             [along_u](const KdPoint& x, const KdPoint& y) { return along_u ? x.u < y.u : x.v < y.v; });
            // The left half has coordinates up to the split, the right half
            // from it on.
            const float split = along_u ? kp_[mid].u : kp_[mid].v;
            Cell low = cell, high = cell;
            (along_u ? low.hi_u : low.hi_v) = split;
            (along_u ? high.lo_u : high.lo_v) = split;
            const uint32_t left = build(begin, mid, id, low);
            const uint32_t right = build(mid, end, id, high);
            kd_[id].left = left;
            kd_[id].right = right;
            su = span_merge(kd_[left].su, kd_[right].su);
            sv = span_merge(kd_[left].sv, kd_[right].sv);
        } else {
            for (uint32_t k = begin; k < end; ++k) {
                su = span_merge(su, span_of(kp_[k].u));
                sv = span_merge(sv, span_of(kp_[k].v));
            }
        }
        KdNode& n = kd_[id];
        n.su = su;
        n.sv = sv;
        n.lo_u = lo_u;
        n.lo_v = lo_v;
        n.hi_u = hi_u;
        n.hi_v = hi_v;
        return id;
    }

    // Shrinks the boxes from the leaf up to the points still in the list,
    // stopping where a box stays as it was; a node without such points gets
    // the empty box (lows above highs). Cut points no longer widen the
    // boxes, so a search near a line or a triangle passes over the regions
    // already clipped (where the whole tree would otherwise keep matching).
    void shrink(uint32_t id) {
        for (; id != kNone; id = kd_[id].parent) {
            KdNode& n = kd_[id];
            float lo_u = HUGE_VALF, lo_v = HUGE_VALF, hi_u = -HUGE_VALF, hi_v = -HUGE_VALF;
            if (n.left == kNone) {
                for (uint32_t k = n.begin; k < n.end; ++k) {
                    if (kp_[k].index < 0) continue;
                    lo_u = std::min(lo_u, kp_[k].u);
                    hi_u = std::max(hi_u, kp_[k].u);
                    lo_v = std::min(lo_v, kp_[k].v);
                    hi_v = std::max(hi_v, kp_[k].v);
                }
            } else {
                for (uint32_t child : {n.left, n.right}) {
                    const KdNode& m = kd_[child];  // empty boxes change nothing
                    lo_u = std::min(lo_u, m.lo_u);
                    hi_u = std::max(hi_u, m.hi_u);
                    lo_v = std::min(lo_v, m.lo_v);
                    hi_v = std::max(hi_v, m.hi_v);
                }
            }
            if (lo_u == n.lo_u && lo_v == n.lo_v && hi_u == n.hi_u && hi_v == n.hi_v) return;
            n.lo_u = lo_u;
            n.lo_v = lo_v;
            n.hi_u = hi_u;
            n.hi_v = hi_v;
        }
    }

    // Takes the position out of the heaps and out of the list of the vertex
    // that blocked it; what was known of its triangle is forgotten.
    void forget(uint32_t pos) {
        first_.erase(pos);
        last_.erase(pos);
        unblock(pos);
    }

    // Takes the position out of the list of the vertex that blocked it; what
    // was known of its triangle is forgotten.
    void unblock(uint32_t pos) {
        Node& n = n_[pos];
        n.verified = false;
        if (n.blocker != kNone) {
            if (n.bprev != kNone)
                n_[n.bprev].bnext = n.bnext;
            else
                n_[n.blocker].blocks = n.bnext;
            if (n.bnext != kNone) n_[n.bnext].bprev = n.bprev;
            n.blocker = n.bprev = n.bnext = kNone;
        }
    }

    // Files the position as a candidate when its vertex is convex; whether
    // its triangle is empty is asked only when it could be cut (verify).
    void evaluate(uint32_t pos) {
        unblock(pos);
        const Node& n = n_[pos];
        const Vertex &a = v_[list_[n.prev]], &b = v_[list_[pos]], &d = v_[list_[n.next]];
        real len = 0;
        // Not convex, or never shorter than the starting best: not filed.
        if (orientation(a, b, d) != pr_.s || !((len = squared_distance(pr_, a, d)) < real(FLT_MAX))) {
            first_.erase(pos);
            last_.erase(pos);
            return;
        }
        float f = float(len);
        first_.set({f, pos});
        if (len < real(f))
            last_.set({f, pos});
        else
            last_.erase(pos);
    }

    // True when the candidate's triangle is empty (it is an ear); a blocked
    // candidate leaves the heaps until its blocking vertex leaves the list.
    bool verify(uint32_t pos) {
        if (n_[pos].verified) return true;
        uint32_t q = find_blocker(pos);
        if (q == kNone) {
            n_[pos].verified = true;
            return true;
        }
        forget(pos);
        const uint32_t slot = n_[q].slot;
        Node& n = n_[pos];
        n.blocker = slot;
        n.bprev = kNone;
        n.bnext = n_[slot].blocks;
        if (n.bnext != kNone) n_[n.bnext].bprev = pos;
        n_[slot].blocks = pos;
        return false;
    }

    uint32_t choose() {
        Item first{};
        for (;;) {
            if (!first_.settle()) return head_;
            first = first_.top();
            if (verify(first.pos)) break;
        }
        // Every candidate shorter than F was found blocked on the way, so the
        // top of the second heap has the length F or more.
        while (last_.settle()) {
            const Item last = last_.top();
            if (last.f != first.f || last.pos <= first.pos) break;
            if (verify(last.pos)) return last.pos;
        }
        return first.pos;
    }

    void remove(uint32_t cut) {
        forget(cut);
        Node& c = n_[cut];
        const uint32_t p = c.prev, n = c.next;
        n_[p].next = n;
        n_[n].prev = p;
        if (head_ == cut) head_ = n;
        kp_[c.at].index = -1;
        shrink(leaf_of_[c.at]);
        c.prev = c.next = kNone;
        Node& slot = n_[c.slot];
        if (--slot.uses == 0) {
            // Its vertex has left the list: the triangles it blocked are
            // looked at again.
            uint32_t w = slot.blocks;
            slot.blocks = kNone;
            while (w != kNone) {
                Node& blocked = n_[w];
                const uint32_t next = blocked.bnext;
                blocked.blocker = blocked.bprev = blocked.bnext = kNone;
                if (blocked.prev != kNone) evaluate(w);
                w = next;
            }
        }
        evaluate(p);
        evaluate(n);
    }

    const Projection& pr_;
    const std::vector<Vertex>& v_;
    const int32_t* list_;
    const uint32_t m_;
    uint32_t head_ = 0;
    std::vector<Node> n_;
    Heap<false> first_{n_, &Node::first_f};  // shortest, then first in the list
    Heap<true> last_{n_, &Node::last_f};     // shortest, then last in the list
    std::vector<KdPoint> kp_;
    std::vector<KdNode> kd_;
    std::vector<Cell> cell_;         // of each node
    std::vector<uint32_t> leaf_of_;  // leaf of each place in kp_
    double extent_ = 0, far_ = 0;
};

// The chain of holes of merge_face_loops without its quadratic time: the same
// bridges, found through indexes. The closest pair of a step comes from a k-d
// tree of the vertices of the holes not yet reached (each vertex of the loop
// reached last asks for its nearest, ties going to the lower hole and vertex,
// exactly as the scan orders them), and whether the bridge stays inside the
// face is asked of a grid of the loops' edges and the bridges so far. The ring
// is a linked list. When the closest pair's bridge does not stay inside, the
// search for another one is left to the scan: run() returns false.
class IndexedLoopMerger {
public:
    IndexedLoopMerger(const std::vector<Vertex>& v, const LoopList& loops, const Projection& pr)
        : v_(v), loops_(loops), pr_(pr) {}

    // Projected coordinates must be finite.
    static bool usable(const std::vector<Vertex>& v, const LoopList& loops, const Projection& pr) {
        for (const FaceLoop& loop : loops)
            for (int32_t i : loop.indices)
                if (!std::isfinite(v[i][pr.u]) || !std::isfinite(v[i][pr.v])) return false;
        return true;
    }

    bool run(std::vector<int32_t>& out) {
        setup();
        size_t cur = 0, cur_entry = 0;
        uint32_t cur_base = 0;
        for (size_t left = loops_.size() - 1; left > 0; --left) {
            const IndexList& ci = loops_[cur].indices;
            Near best;
            size_t best_a = 0;
            for (size_t a = 0; a < ci.size(); ++a) {
                Near n;
                nearest(ci[a], 0, n);
                if (n.found && (!best.found || n.d < best.d || (n.d == best.d && n.loop < best.loop))) {
                    best = n;
                    best_a = a;
                }
            }
            const uint32_t k = cur_base + uint32_t((best_a + ci.size() - cur_entry) % ci.size());
            if (!valid(k, best.loop, best.pos)) return false;
            visit(best.loop);
            cur_base = splice(k, best.loop, best.pos);
            cur = best.loop;
            cur_entry = best.pos;
        }
        out.clear();
        out.reserve(ring_.size() + 1);
        uint32_t r = 0;
        do {
            out.push_back(ring_[r].index);
            r = ring_[r].next;
        } while (r != 0);
        out.push_back(out[0]);
        return true;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kLeaf = 8;

    struct Point {
        float u, v;
        uint32_t loop, pos;
    };
    struct KdNode {
        float lo_u, lo_v, hi_u, hi_v;
        uint32_t begin, end, left, right, parent, live;
    };
    struct Near {
        bool found = false;
        real d = 0;
        uint32_t loop = 0, pos = 0;
    };
    struct RingNode {
        int32_t index;
        uint32_t prev, next;
    };

    void setup() {
        double lo_u = HUGE_VAL, lo_v = HUGE_VAL, hi_u = -HUGE_VAL, hi_v = -HUGE_VAL;
        size_t total = 0, edges = 0;
        for (size_t l = 0; l < loops_.size(); ++l) {
            const IndexList& ix = loops_[l].indices;
            total += ix.size() + 2;
            edges += ix.size();
            for (size_t b = 0; b < ix.size(); ++b) {
                const Vertex& x = v_[ix[b]];
                lo_u = std::min(lo_u, double(x[pr_.u]));
                hi_u = std::max(hi_u, double(x[pr_.u]));
                lo_v = std::min(lo_v, double(x[pr_.v]));
                hi_v = std::max(hi_v, double(x[pr_.v]));
                if (l > 0) points_.push_back(Point{x[pr_.u], x[pr_.v], uint32_t(l), uint32_t(b)});
            }
        }
        visited_.assign(loops_.size(), 0);
        visited_[0] = 1;
        if (!points_.empty()) build(0, uint32_t(points_.size()), kNone);
        leaf_of_.resize(points_.size());
        for (uint32_t n = 0; n < nodes_.size(); ++n)
            if (nodes_[n].left == kNone)
                for (uint32_t e = nodes_[n].begin; e < nodes_[n].end; ++e) leaf_of_[e] = n;
        by_loop_.assign(loops_.size() + 1, 0);
        for (const Point& p : points_) ++by_loop_[p.loop + 1];
        for (size_t l = 0; l < loops_.size(); ++l) by_loop_[l + 1] += by_loop_[l];
        loop_points_.resize(points_.size());
        {
            std::vector<uint32_t> at(by_loop_.begin(), by_loop_.end() - 1);
            for (uint32_t e = 0; e < points_.size(); ++e) loop_points_[at[points_[e].loop]++] = e;
        }

        // The edges of every loop, filed in the grid cells they touch.
        grid_ = CellGrid(lo_u, lo_v, hi_u, hi_v, edges / 2 + 1);
        margin_ = 0x1p-20 * std::max(hi_u - lo_u, hi_v - lo_v);
        for (const FaceLoop& loop : loops_) {
            const IndexList& ix = loop.indices;
            for (size_t e = 0; e < ix.size(); ++e) edges_.push_back({ix[e], ix[(e + 1) % ix.size()]});
        }
        std::vector<uint32_t> count(grid_.cells() + 1, 0);
        for (size_t e = 0; e < edges_.size(); ++e)
            cover(edges_[e].first, edges_[e].second, [&](uint32_t cell) {
                ++count[cell + 1];
                return true;
            });
        for (size_t c = 0; c + 1 < count.size(); ++c) count[c + 1] += count[c];
        cell_edges_.resize(count.back());
        cell_start_ = count;
        for (uint32_t e = 0; e < edges_.size(); ++e)
            cover(edges_[e].first, edges_[e].second, [&](uint32_t cell) {
                cell_edges_[count[cell]++] = e;
                return true;
            });
        bridge_cells_.resize(grid_.cells());
        stamp_.assign(edges_.size() + loops_.size(), 0);

        ring_.reserve(total);
        const IndexList& outer = loops_[0].indices;
        const uint32_t n0 = uint32_t(outer.size());
        for (uint32_t i = 0; i < n0; ++i) ring_.push_back(RingNode{outer[i], i == 0 ? n0 - 1 : i - 1, i + 1 == n0 ? 0 : i + 1});
    }

    template <class Visit>
    bool cover(int32_t a, int32_t b, Visit visit) const {
        const Vertex &x = v_[a], &y = v_[b];
        const double seg[2][2] = {{x[pr_.u], x[pr_.v]}, {y[pr_.u], y[pr_.v]}};
        return grid_.cover(seg, 2, margin_, visit);
    }

    uint32_t build(uint32_t begin, uint32_t end, uint32_t parent) {
        const uint32_t id = uint32_t(nodes_.size());
        nodes_.push_back(KdNode{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF, begin, end, kNone, kNone, parent, end - begin});
        float lo_u = HUGE_VALF, lo_v = HUGE_VALF, hi_u = -HUGE_VALF, hi_v = -HUGE_VALF;
        for (uint32_t e = begin; e < end; ++e) {
            lo_u = std::min(lo_u, points_[e].u);
            hi_u = std::max(hi_u, points_[e].u);
            lo_v = std::min(lo_v, points_[e].v);
            hi_v = std::max(hi_v, points_[e].v);
        }
        if (end - begin > kLeaf) {
            const uint32_t mid = begin + (end - begin) / 2;
            const bool along_u = double(hi_u) - lo_u >= double(hi_v) - lo_v;
            std::nth_element(points_.begin() + begin, points_.begin() + mid, points_.begin() + end,
                             [along_u](const Point& a, const Point& b) { return along_u ? a.u < b.u : a.v < b.v; });
            const uint32_t left = build(begin, mid, id);
            const uint32_t right = build(mid, end, id);
            nodes_[id].left = left;
            nodes_[id].right = right;
        }
        KdNode& n = nodes_[id];
        n.lo_u = lo_u;
        n.lo_v = lo_v;
        n.hi_u = hi_u;
        n.hi_v = hi_v;
        return id;
    }

    // A bound below the squared distance from (u, v) to any point of the node
    // as squared_distance computes it.
    double below(uint32_t node, double u, double v) const {
        const KdNode& n = nodes_[node];
        const double du = std::max({0.0, n.lo_u - u, u - n.hi_u}), dv = std::max({0.0, n.lo_v - v, v - n.hi_v});
        return (du * du + dv * dv) * (1 - 0x1p-40);
    }

    // The nearest vertex of a hole not yet reached to vertex q: smallest
    // squared distance, then lowest hole, then lowest position in the hole.
    void nearest(int32_t q, uint32_t node, Near& best) const {
        const KdNode& n = nodes_[node];
        if (n.live == 0) return;
        const Vertex& x = v_[q];
        if (best.found && below(node, x[pr_.u], x[pr_.v]) > best.d) return;
        if (n.left == kNone) {
            for (uint32_t e = n.begin; e < n.end; ++e) {
                const Point& p = points_[e];
                if (visited_[p.loop]) continue;
                const real d = squared_distance(pr_, x, v_[loops_[p.loop].indices[p.pos]]);
                if (!best.found || d < best.d ||
                    (d == best.d && (p.loop < best.loop || (p.loop == best.loop && p.pos < best.pos)))) {
                    best.found = true;
                    best.d = d;
                    best.loop = p.loop;
                    best.pos = p.pos;
                }
            }
            return;
        }
        uint32_t first = n.left, second = n.right;
        if (below(second, x[pr_.u], x[pr_.v]) < below(first, x[pr_.u], x[pr_.v])) std::swap(first, second);
        nearest(q, first, best);
        nearest(q, second, best);
    }

    void visit(uint32_t loop) {
        visited_[loop] = 1;
        for (uint32_t i = by_loop_[loop]; i < by_loop_[loop + 1]; ++i)
            for (uint32_t node = leaf_of_[loop_points_[i]]; node != kNone; node = nodes_[node].parent) --nodes_[node].live;
    }

    // The scan's test of a bridge from ring node k to vertex pos of hole h,
    // asking only the edges and bridges near it.
    bool valid(uint32_t k, uint32_t hole, uint32_t pos) {
        const IndexList& hi = loops_[hole].indices;
        const size_t n = hi.size();
        const int32_t ia = ring_[k].index, ib = hi[pos];
        if (!in_angle(pr_, v_, ring_[ring_[k].prev].index, ia, ring_[ring_[k].next].index, ib)) return false;
        if (!in_angle(pr_, v_, hi[(pos + n - 1) % n], ib, hi[(pos + 1) % n], ia)) return false;
        ++now_;
        auto meets = [&](int32_t c, int32_t d) {
            if (c == ia || c == ib || d == ia || d == ib) return false;
            return segments_meet(pr_, v_[ia], v_[ib], v_[c], v_[d]);
        };
        return cover(ia, ib, [&](uint32_t cell) {
            for (uint32_t i = cell_start_[cell]; i < cell_start_[cell + 1]; ++i) {
                const uint32_t e = cell_edges_[i];
                if (stamp_[e] == now_) continue;
                stamp_[e] = now_;
                if (meets(edges_[e].first, edges_[e].second)) return false;
            }
            for (uint32_t e : bridge_cells_[cell]) {
                if (stamp_[e] == now_) continue;
                stamp_[e] = now_;
                if (meets(edges_[e].first, edges_[e].second)) return false;
            }
            return true;
        });
    }

    // Links hole h, entered at vertex pos, into the ring after node k:
    //   k, H[pos], ..., H[pos - 1], H[pos], copy of k
    // Returns the node of H[pos]; the hole's vertices follow it in order.
    uint32_t splice(uint32_t k, uint32_t hole, uint32_t pos) {
        const IndexList& hi = loops_[hole].indices;
        const uint32_t base = uint32_t(ring_.size()), n = uint32_t(hi.size()), after = ring_[k].next;
        for (uint32_t i = 0; i <= n; ++i) ring_.push_back(RingNode{hi[(pos + i) % n], base + i - 1, base + i + 1});
        ring_.push_back(RingNode{ring_[k].index, base + n, after});
        ring_[base].prev = k;
        ring_[k].next = base;
        ring_[after].prev = base + n + 1;
        const uint32_t e = uint32_t(edges_.size());
        edges_.push_back({ring_[k].index, hi[pos]});
        cover(ring_[k].index, hi[pos], [&](uint32_t cell) {
            bridge_cells_[cell].push_back(e);
            return true;
        });
        return base;
    }

    const std::vector<Vertex>& v_;
    const LoopList& loops_;
    const Projection& pr_;
    std::vector<Point> points_;
    std::vector<KdNode> nodes_;
    std::vector<uint32_t> leaf_of_, by_loop_, loop_points_;
    std::vector<uint8_t> visited_;
    CellGrid grid_;
    double margin_ = 0;
    std::vector<std::pair<int32_t, int32_t>> edges_;  // the loops' edges, then the bridges
    std::vector<uint32_t> cell_start_, cell_edges_;
    std::vector<std::vector<uint32_t>> bridge_cells_;
    std::vector<uint32_t> stamp_;
    uint32_t now_ = 0;
    std::vector<RingNode> ring_;
};

// The plain clipping loop for a face of one short loop, on the stack: most
// faces (quads, pentagons, ...) then need no allocation but their triangles'.
// Emptiness is tested afresh each time, which for so few entries is quicker
// than remembering it.
constexpr size_t kSmallLoop = 16;

template <class Append>
void clip_small_loop(const Projection& pr, const std::vector<Vertex>& v, const IndexList& loop, Append append) {
    int32_t list[kSmallLoop];
    size_t count = loop.size();
    std::copy(loop.begin(), loop.end(), list);
    while (count > 3) {
        const size_t n = count - 1;
        size_t cut = 0;
        float best = FLT_MAX;
        for (size_t j = 0; j <= n; ++j) {
            int32_t p = list[j == 0 ? n : j - 1], c = list[j], nx = list[j == n ? 0 : j + 1];
            if (triangle_orientation(pr, v[p], v[c], v[nx]) != pr.s) continue;
            real len = squared_distance(pr, v[p], v[nx]);
            if (!(len < real(best))) continue;
            if (ear_blocker(pr, p, c, nx, v, list, count) >= 0) continue;
            best = float(len);
            cut = j;
        }
        append(list[cut == 0 ? n : cut - 1], list[cut], list[cut == n ? 0 : cut + 1]);
        std::copy(list + cut + 1, list + count, list + cut);
        --count;
    }
    append(list[0], list[1], list[2]);
}

bool face_is_sound(const std::vector<Vertex>& vertices, const MeshFace& face) {
    if (face.loops.empty()) return false;
    for (const FaceLoop& loop : face.loops) {
        if (loop.indices.size() < 3) return false;
        for (int32_t i : loop.indices)
            if (i < 0 || size_t(i) >= vertices.size()) return false;
    }
    return true;
}

}  // namespace

size_t indexed_clipping_from = 48;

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
    return ear_blocker(proj, p, c, n, vertices, list.data(), list.size()) < 0;
}

// One step of the chain of holes: from the loop reached last (cur, entered at
// its index cur_entry, which sits at cur_base in the ring), the closest pair
// of one of its vertices and a vertex of a hole not yet reached is bridged
// and that hole spliced into the ring; it is the loop reached next.
static void merge_loop_chain(LoopMerger& merger, const LoopList& loops, std::vector<bool>& visited,
                             size_t& cur, size_t& cur_entry, size_t& cur_base) {
    const auto& ci = loops[cur].indices;
    bool found = false;
    real best = 0;
    size_t best_a = 0, best_h = 0, best_b = 0;
    for (size_t h = 0; h < loops.size(); ++h) {
        if (visited[h]) continue;
        const auto& hi = loops[h].indices;
        for (size_t a = 0; a < ci.size(); ++a)
            for (size_t b = 0; b < hi.size(); ++b) {
                real d = merger.distance(ci[a], hi[b]);
                if (!found || d < best) {
                    found = true;
                    best = d;
                    best_a = a;
                    best_h = h;
                    best_b = b;
                }
            }
    }
    size_t k = cur_base + (best_a + ci.size() - cur_entry) % ci.size();
    if (!merger.valid(k, best_h, best_b)) {
        // That bridge would cut across the face (through another hole, or
        // out of it). Take the shortest bridge that stays inside, from
        // anywhere on the ring to any hole not yet reached.
        shortest_inside_bridge(merger, loops, visited, k, best_h, best_b);
        // When no bridge stays inside (loops that cross each other), the
        // closest pair is kept.
    }
    visited[best_h] = true;
    cur_base = merger.splice(k, best_h, best_b);
    cur = best_h;
    cur_entry = best_b;
}

std::vector<int32_t> merge_face_loops(const Mesh& mesh, size_t face_no, const Projection& proj) {
    return merge_face_loops(mesh.vertices, mesh.faces[face_no], proj);
}

std::vector<int32_t> merge_face_loops(const std::vector<Vertex>& vertices, const MeshFace& face,
                                      const Projection& proj) {
    const auto& loops = face.loops;
    if (loops.size() == 1) return loops[0].indices;
    std::vector<int32_t> out;
    if (IndexedLoopMerger::usable(vertices, loops, proj) && IndexedLoopMerger(vertices, loops, proj).run(out))
        return out;
    return merge_loops_by_scan(vertices, face, proj);
}

std::vector<int32_t> merge_loops_by_scan(const std::vector<Vertex>& vertices, const MeshFace& face,
                                         const Projection& proj) {
    const auto& loops = face.loops;
    if (loops.size() == 1) return loops[0].indices;

    LoopMerger merger(vertices, face, proj);
    std::vector<bool> visited(loops.size(), false);
    visited[0] = true;

    // Holes are chained: from the loop reached last (first the outer boundary,
    // entered at its first vertex), the closest pair of one of its vertices and
    // a vertex of a hole not yet reached, strictly smaller replacing, first
    // found on ties; that hole is reached next.
    size_t cur = 0, cur_entry = 0, cur_base = 0;
    for (size_t left = loops.size() - 1; left > 0; --left) {
        merge_loop_chain(merger, loops, visited, cur, cur_entry, cur_base);
    }
    // The outer boundary's first vertex closes the list.
    std::vector<int32_t> out = std::move(merger.ring());
    out.push_back(out[0]);
    return out;
}

bool face_triangles(const Mesh& mesh, size_t face_no, std::vector<Triangle>& out) {
    return face_triangles(mesh.vertices, mesh.faces[face_no], out);
}

bool face_triangles(const std::vector<Vertex>& v, const MeshFace& face, std::vector<Triangle>& out) {
    out.clear();
    auto keep = [](void* to, int32_t i, int32_t j, int32_t k) {
        static_cast<std::vector<Triangle>*>(to)->push_back(Triangle{i, j, k});
    };
    return face_triangles(v, face, keep, &out);
}

bool face_triangles(const std::vector<Vertex>& v, const MeshFace& face, TriangleSink sink, void* context) {
    if (!face_is_sound(v, face)) return false;
    auto hand_over = [&](int32_t i, int32_t j, int32_t k) { sink(context, i, j, k); };
    // A triangle comes out as it is.
    if (face.loops.size() == 1 && face.loops[0].indices.size() == 3) {
        const IndexList& t = face.loops[0].indices;
        hand_over(t[0], t[1], t[2]);
        return true;
    }

    const Projection pr = select_projection(face);
    if (face.loops.size() == 1 && face.loops[0].indices.size() <= kSmallLoop) {
        clip_small_loop(pr, v, face.loops[0].indices, hand_over);
        return true;
    }

    // Long lists go to the indexed clipper, which cuts the same ears; a face
    // of one loop is clipped as it stands.
    if (face.loops.size() == 1) {
        const IndexList& loop = face.loops[0].indices;
        if (loop.size() >= indexed_clipping_from && IndexedEarClipper::usable(pr, v, loop.data(), loop.size())) {
            IndexedEarClipper(pr, v, loop.data(), loop.size()).run(hand_over);
            return true;
        }
    }
    std::vector<int32_t> list = merge_face_loops(v, face, pr);
    if (list.size() >= indexed_clipping_from && IndexedEarClipper::usable(pr, v, list.data(), list.size())) {
        IndexedEarClipper(pr, v, list.data(), list.size()).run(hand_over);
        return true;
    }

    EarCache ears(list);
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
            if (!ears.empty(pr, j, p, c, nx, v, list)) continue;
            best = float(len);
            cut = j;
        }
        hand_over(list[cut == 0 ? n : cut - 1], list[cut], list[cut == n ? 0 : cut + 1]);
        int32_t removed = list[cut];
        list.erase(list.begin() + std::ptrdiff_t(cut));
        ears.erase(cut, removed, list.size());
    }
    hand_over(list[0], list[1], list[2]);
    return true;
}

namespace {

// triangulate_face with the caller's buffer for the triangles.
bool triangulate_face_with(Mesh& mesh, size_t face_no, std::vector<Triangle>& scratch) {
    MeshFace& face = mesh.faces[face_no];
    if (face.loops.size() == 1 && face.loops[0].indices.size() == 3) return face_is_sound(mesh.vertices, face);
    if (!face_triangles(mesh, face_no, scratch)) return false;
    // The triangles collect in a working face of the same plane and
    // attribute, which then replaces the face.
    MeshFace work = copy_face_header(face);
    work.loops.reserve(scratch.size());
    for (const Triangle& t : scratch) append_triangle(work, t[0], t[1], t[2]);
    face = std::move(work);
    return true;
}

}  // namespace

bool triangulate_face(Mesh& mesh, size_t face_no) {
    std::vector<Triangle> scratch;
    return triangulate_face_with(mesh, face_no, scratch);
}

size_t triangulate_faces(MeshList& list) {
    size_t refused = 0;
    std::vector<Triangle> scratch;
    for (Mesh& mesh : list)
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            if (!triangulate_face_with(mesh, f, scratch)) ++refused;
    return refused;
}

}  // namespace tessum
