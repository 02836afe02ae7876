// The indexed triangulation (k-d tree and grids for the hole chain, heaps and
// a grid for the ear clipping) against the straightforward one kept in
// reference_triangulation.cpp: for random faces of every kind the triangle
// lists must be equal entry for entry.
#include "reference_triangulation.h"
#include "test_support.h"
#include "triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tessum;
using namespace tessum_test;

namespace {

// Random faces: the outline and the holes drawn in 2D, then placed on either
// side of a random projection axis, scaled and moved.
struct FaceMaker {
    explicit FaceMaker(uint32_t seed) : rng(seed) {}
    std::mt19937 rng;
    std::vector<Vertex> vertices;
    std::vector<std::vector<int32_t>> loops;
    int axis = 2, sign = 1;
    double scale = 1, shift = 0;

    double unit() { return double(rng() >> 8) / double(1 << 24); }
    int32_t add(double x, double y) {
        Vertex p{};
        p[size_t((axis + 1) % 3)] = float(shift + scale * (sign > 0 ? x : -x));
        p[size_t((axis + 2) % 3)] = float(shift + scale * y);
        p[size_t(axis)] = float(scale * (0.1 * x - 0.2 * y));
        vertices.push_back(p);
        return int32_t(vertices.size() - 1);
    }
    void loop(const std::vector<std::pair<double, double>>& pts, bool hole) {
        loops.emplace_back();
        for (auto [x, y] : pts) loops.back().push_back(add(x, y));
        if (hole) std::reverse(loops.back().begin(), loops.back().end());
    }
    std::vector<std::pair<double, double>> star(double cx, double cy, double r0, double r1, int n, bool grid = false) {
        std::vector<std::pair<double, double>> p;
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * (i + 0.3 * unit()) / n, r = r0 + (r1 - r0) * unit();
            double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            if (grid) {
                x = std::round(x);
                y = std::round(y);
            }
            p.push_back({x, y});
        }
        return p;
    }
    MeshFace face(int attribute) {
        std::array<float, 4> plane{};
        plane[size_t(axis)] = float(sign);
        return make_face(plane, loops, attribute);
    }
};

// Builds face number `round`: stars, combs, spirals, crossing outlines,
// outlines on a coarse grid (ties), runs of collinear and repeated points,
// many holes (in a grid or scattered), holes touching each other or the
// outline, holes naming the same vertex, tiny and huge coordinates.
MeshFace random_face(FaceMaker& f, int round, int kind) {
    const int n = 5 + int(f.rng() % 120);
    switch (kind) {
    case 0: f.loop(f.star(0, 0, 3, 10, n), false); break;
    case 1: {  // every other vertex reflex
        std::vector<std::pair<double, double>> p;
        for (int i = 0; i < n + n % 2; ++i) {
            double a = 2 * M_PI * i / (n + n % 2), r = i % 2 ? 4 : 10;
            p.push_back({r * std::cos(a), r * std::sin(a)});
        }
        f.loop(p, false);
        break;
    }
    case 2: {  // comb
        std::vector<std::pair<double, double>> p = {{0, 0}, {40, 0}, {40, 2}};
        int teeth = 2 + n / 8;
        double step = 40.0 / (2 * teeth + 1);
        for (int t = teeth - 1; t >= 0; --t) {
            double x0 = step * (2 * t + 1), h = 3 + 7 * f.unit();
            p.push_back({x0 + step, 2});
            p.push_back({x0 + step, h});
            p.push_back({x0, h});
            p.push_back({x0, 2});
        }
        p.push_back({0, 2});
        f.loop(p, false);
        break;
    }
    case 3: {  // spiral band
        std::vector<std::pair<double, double>> in, out;
        for (int i = 0; i < n; ++i) {
            double a = 6 * M_PI * i / n, r = 2 + a;
            out.push_back({(r + 1.5) * std::cos(a), (r + 1.5) * std::sin(a)});
            in.push_back({r * std::cos(a), r * std::sin(a)});
        }
        std::reverse(out.begin(), out.end());
        in.insert(in.end(), out.begin(), out.end());
        // In runs counter-clockwise when seen from the band's outer side.
        f.loop(in, false);
        break;
    }
    case 4: f.loop(f.star(0, 0, 0, 20, n), false); break;          // crossing itself
    case 5: f.loop(f.star(0, 0, 3, 10, n, true), false); break;    // on a grid: ties
    case 6: {  // collinear runs and repeated points
        std::vector<std::pair<double, double>> p;
        for (int i = 0; i < n; ++i) p.push_back({double(i), 0});
        p.push_back({double(n - 1), 0});
        for (int i = n - 1; i >= 0; i -= 2) p.push_back({double(i), 5 + (i % 3)});
        f.loop(p, false);
        auto& l = f.loops.back();
        for (size_t i = 3; i < l.size(); i += 5) l[i] = l[i - 1];
        break;
    }
    case 7: {  // holes in a grid, touching the outline and each other
        int k = 2 + int(f.rng() % 6);
        f.loop({{0, 0}, {double(k), 0}, {double(k), double(k)}, {0, double(k)}}, false);
        double s = 0.2 + 0.3 * f.unit();
        if (f.rng() % 3 == 0) s = 0.5;  // holes touching corners
        const bool again = f.rng() % 2;  // each hole names one corner twice
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                double x = i + 0.5 - s, y = j + 0.5 - s;
                f.loop({{x, y}, {x + 2 * s, y}, {x + 2 * s, y + 2 * s}, {x, y + 2 * s}}, true);
                if (again) f.loops.back().push_back(f.loops.back()[size_t(i + j) % 4]);
            }
        break;
    }
    case 8: {  // scattered holes, some sharing vertices
        f.loop(f.star(0, 0, 40, 50, 8 + n / 4), false);
        int holes = 1 + int(f.rng() % 25);
        for (int h = 0; h < holes; ++h) {
            double a = 2 * M_PI * f.unit(), r = 30 * f.unit();
            f.loop(f.star(r * std::cos(a), r * std::sin(a), 1, 3, 3 + int(f.rng() % 6)), true);
            if (h > 0 && f.rng() % 4 == 0) f.loops.back()[0] = f.loops[f.loops.size() - 2][1];
        }
        break;
    }
    default: {  // one hole whose vertices repeat, one entry naming the outline's
        f.loop(f.star(0, 0, 6, 10, 8 + n / 3), false);
        f.loop(f.star(0, 0, 1, 3, 6), true);
        f.loops.back().push_back(f.loops.back()[2]);
        f.loops.back()[0] = f.loops[0][0];
        break;
    }
    }
    return f.face(round);
}

}  // namespace

TEST(TessumTriangulate, IndexedTriangulationMatchesTheStraightforwardOne) {
    struct Restore {
        size_t was = indexed_clipping_from;
        ~Restore() { indexed_clipping_from = was; }
    } restore;
    const double scales[] = {1, 1e-30, 1e30, 3e-4};
    const double shifts[] = {0, 0, 0, 1e6};
    for (int round = 0; round < 600; ++round) {
        FaceMaker f(uint32_t(round) * 7919u + 13u);
        const int kind = round % 10;
        f.axis = int(f.rng() % 3);
        f.sign = f.rng() % 2 ? 1 : -1;
        const int range = int(f.rng() % 8) < 5 ? 0 : 1 + int(f.rng() % 3);
        f.scale = scales[range];
        f.shift = shifts[range];
        const MeshFace face = random_face(f, round, kind);
        // Half the faces go through the indexed clipper however short.
        indexed_clipping_from = round % 2 ? 4 : restore.was;
        std::vector<Triangle> got;
        ASSERT_TRUE(face_triangles(f.vertices, face, got)) << "round " << round;
        ASSERT_EQ(got, reference_triangles(f.vertices, face)) << "round " << round << " kind " << kind;
        if (face.loops.size() > 1) {
            const Projection pr = select_projection(face);
            ASSERT_EQ(merge_face_loops(f.vertices, face, pr), reference_merge(f.vertices, face, pr))
                << "round " << round << " kind " << kind;
        }
    }
}

// A long outline and a face of many holes, big enough that every index is
// used in earnest, against the straightforward result.
TEST(TessumTriangulate, LargeFacesMatchTheStraightforwardOne) {
    FaceMaker f(99);
    f.loop(f.star(0, 0, 4, 10, 3000), false);
    const MeshFace star = f.face(0);
    std::vector<Triangle> got;
    ASSERT_TRUE(face_triangles(f.vertices, star, got));
    EXPECT_EQ(got, reference_triangles(f.vertices, star));

    FaceMaker g(7);
    g.axis = 0;
    g.sign = -1;
    g.loop({{0, 0}, {15, 0}, {15, 15}, {0, 15}}, false);
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) g.loop({{i + 0.25, j + 0.25}, {i + 0.75, j + 0.25}, {i + 0.75, j + 0.75}, {i + 0.25, j + 0.75}}, true);
    const MeshFace holes = g.face(0);
    ASSERT_TRUE(face_triangles(g.vertices, holes, got));
    EXPECT_EQ(got, reference_triangles(g.vertices, holes));
}

// Faces whose closest pair is tied and whose bridge is accepted, so the tie
// order alone picks the hole vertex entered: an outline with a notch whose tip
// (5, 7) lies as far from two hole vertices as from each other. The first hole
// vertex (lower hole, then lower position) must win, both in the chain and in
// the triangles cut from it.
TEST(TessumTriangulate, TiedClosestPairGoesToTheFirstHoleVertex) {
    struct Restore {
        size_t was = indexed_clipping_from;
        ~Restore() { indexed_clipping_from = was; }
    } restore;
    using Loop = std::vector<std::pair<double, double>>;
    const Loop outline = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 7}, {4, 10}, {0, 10}};
    struct Case {
        const char* name;
        std::vector<Loop> holes;  // each listed counter-clockwise, then reversed
        std::pair<double, double> entered;
    } cases[] = {
        // (4, 5) and (6, 5) tie at squared distance 5; (4, 5) comes first.
        {"one hole", {{{4, 2}, {6, 2}, {6, 5}, {4, 5}}}, {4, 5}},
        {"one hole, started elsewhere", {{{4, 5}, {4, 2}, {6, 2}, {6, 5}}}, {6, 5}},
        // Two holes, each with one vertex at the tie; the lower hole wins.
        {"two holes", {{{6, 3}, {8, 3}, {8, 5}, {6, 5}}, {{2, 3}, {4, 3}, {4, 5}, {2, 5}}}, {6, 5}},
        {"two holes, the left first", {{{2, 3}, {4, 3}, {4, 5}, {2, 5}}, {{6, 3}, {8, 3}, {8, 5}, {6, 5}}}, {4, 5}},
    };
    for (const Case& c : cases)
        for (size_t from : {size_t(4), restore.was}) {
            indexed_clipping_from = from;
            FaceMaker f(1);
            f.loop(outline, false);
            for (const Loop& h : c.holes) f.loop(h, true);
            const MeshFace face = f.face(0);
            const Projection pr = select_projection(face);
            const std::vector<int32_t> chain = merge_face_loops(f.vertices, face, pr);
            EXPECT_EQ(chain, reference_merge(f.vertices, face, pr)) << c.name;
            // The notch tip is followed by the hole vertex the tie gave.
            const auto tip = std::find(chain.begin(), chain.end(), f.loops[0][4]);
            ASSERT_NE(tip + 1, chain.end()) << c.name;
            const Vertex& got = f.vertices[size_t(*(tip + 1))];
            EXPECT_EQ(got[0], float(c.entered.first)) << c.name;
            EXPECT_EQ(got[1], float(c.entered.second)) << c.name;
            std::vector<Triangle> tris;
            ASSERT_TRUE(face_triangles(f.vertices, face, tris)) << c.name;
            EXPECT_EQ(tris, reference_triangles(f.vertices, face)) << c.name;
        }
}

// Thin ears whose emptiness the clipping must judge exactly as the
// straightforward loop does. Three points on a line (p, c, n) form an ear
// whose triangle holds no point, yet a point with tiny coordinates near that
// line (even far along it) tests inside when the orientations round; a
// needle of nonzero width holds a point truly inside it. Each face lists the
// ear's three points, then the blocking point, then a wide arc that closes
// the outline, so that the ear has the shortest closing diagonal and is
// judged first.
TEST(TessumTriangulate, ThinEarsAreBlockedAsTheStraightforwardLoopBlocksThem) {
    struct Restore {
        size_t was = indexed_clipping_from;
        ~Restore() { indexed_clipping_from = was; }
    } restore;
    indexed_clipping_from = 4;
    using P = std::pair<double, double>;
    struct Case {
        const char* name;
        P p, c, n, x;
        double arc;  // radius of the closing arc
    } cases[] = {
        {"far point rounds onto the line y = 5x", {3, 15}, {4, 20}, {5, 25}, {-0x1.c560b4p-54, -0x1.1b5c7p-51}, 1000},
        {"far point rounds onto the line y = 7x", {5, 35}, {4, 28}, {3, 21}, {0x1.9b5276p-51, 0x1.67e828p-48}, 1000},
        {"point rounds onto the line y = 5x", {-1, -5}, {-2, -10}, {-3, -15}, {-0x1.3c229ap-50, -0x1.8b2a06p-48}, 1000},
        {"point next to the ear rounds onto it", {2, 6}, {1, 3}, {0, 0}, {-0x1.eb19b4p-50, -0x1.705348p-48}, 1000},
        {"needle holding a point", {0, 0}, {0x1p34, 0}, {0x1p33, 1}, {0x1p33, 0.5}, 1e13},
    };
    for (const Case& k : cases)
        for (int axis = 0; axis < 3; ++axis) {
            FaceMaker f(5);
            f.axis = axis;
            std::vector<P> outline = {k.p, k.c, k.n, k.x};
            for (int i = 0; i < 20; ++i) {
                const double a = -0.5 - 5.0 * i / 19;
                outline.push_back({k.arc * std::cos(a), k.arc * std::sin(a)});
            }
            f.loop(outline, false);
            const MeshFace face = f.face(0);
            const Projection pr = select_projection(face);
            // The straightforward test finds the ear blocked.
            ASSERT_FALSE(ear_is_empty(pr, 0, 1, 2, f.vertices, f.loops[0])) << k.name;
            std::vector<Triangle> got;
            ASSERT_TRUE(face_triangles(f.vertices, face, got)) << k.name;
            EXPECT_EQ(got, reference_triangles(f.vertices, face)) << k.name << ", axis " << axis;
        }
}
