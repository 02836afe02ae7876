#include "facemesh.h"

#include "channel.h"
#include "entity.h"
#include "lists.h"
#include "vectors.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstring>

namespace brannik {
namespace {

// Exact identity of a point: the bit patterns of its coordinates, with -0
// taken as +0 because the two compare equal.
struct PointKey {
    uint32_t x, y, z;
    bool operator==(const PointKey&) const = default;
};

uint32_t float_bits(float f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

PointKey key_of(const Vec3& p) { return {float_bits(p.x), float_bits(p.y), float_bits(p.z)}; }

uint64_t hash_of(const PointKey& k)
{
    uint64_t h = (uint64_t(k.x) << 32 | k.y) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (uint64_t(k.z) * 0xBF58476D1CE4E5B9ull);
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// A slot of the vertex table: the vertex id offset by the table's base for
// the mesh being built (so that the slots of earlier meshes read as empty
// without clearing them), and high bits of the point's hash, which decide
// nearly every comparison without a look at the point itself.
struct Slot {
    uint32_t mark = 0;   // base + 1 + id; at most the base: empty
    uint32_t tag = 0;
};

// The table's storage, kept from one mesh to the next, so that each layer
// neither clears nor touches fresh memory.
struct TableStore {
    std::vector<Slot> slots;
    uint64_t next_base = 0;
};

TableStore& table_store()
{
    static TableStore* store = new TableStore;
    return *store;
}

// Open-addressing table from exact points to vertex ids (the ids index the
// mesh's vertices, where the points are compared). It is made for about two
// vertices per face at half load, and doubles when half full.
class VertexTable {
public:
    VertexTable(TableStore& store, const std::vector<Vec3>& vertices, std::size_t faces)
        : store_(store), vertices_(vertices)
    {
        std::size_t cap = 16;
        while (cap < faces * 4)
            cap *= 2;
        // Marks are 32 bits: a base that could overflow in this mesh (at most
        // four vertices a face) starts the table afresh.
        if (store_.slots.size() < cap || store_.next_base + 4 * uint64_t(faces) + 16 > UINT32_MAX) {
            store_.slots.assign(std::max(cap, store_.slots.size()), Slot{});
            store_.next_base = 0;
        }
        base_ = static_cast<uint32_t>(store_.next_base);
        slots_ = store_.slots.data();
        mask_ = cap - 1;
    }
    ~VertexTable() { store_.next_base = uint64_t(base_) + used_; }
    VertexTable(const VertexTable&) = delete;
    VertexTable& operator=(const VertexTable&) = delete;

    // Asks for the slot where the point of hash h is looked for first.
    void prefetch(uint64_t h) const { __builtin_prefetch(slots_ + (h & mask_)); }

    // The id of the point (of hash h), or -1 when it is not in the table;
    // `slot` is then the empty slot where it would go.
    int32_t find_vertex(const PointKey& key, uint64_t h, std::size_t& slot) const
    {
        const uint32_t tag = static_cast<uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.mark <= base_) {
                slot = i;
                return -1;
            }
            if (s.tag == tag) {
                const int32_t id = static_cast<int32_t>(s.mark - base_ - 1);
                if (key_of(vertices_[static_cast<std::size_t>(id)]) == key)
                    return id;
            }
        }
    }

    // The id of the point (of hash h); `next` when it is new (then stored
    // with that id, and the caller adds the point to the vertices as vertex
    // `next`).
    int32_t insert_vertex(const PointKey& key, uint64_t h, int32_t next, bool& added)
    {
        if ((std::size_t(used_) + 1) * 2 > mask_ + 1)
            grow();
        std::size_t slot = 0;
        const int32_t id = find_vertex(key, h, slot);
        added = id < 0;
        if (!added)
            return id;
        slots_[slot] = Slot{base_ + 1 + static_cast<uint32_t>(next), static_cast<uint32_t>(h >> 32)};
        ++used_;
        return next;
    }

private:
    // A table of twice the size with the vertices of this mesh; it replaces
    // the kept storage.
    void grow()
    {
        std::vector<Slot> bigger((mask_ + 1) * 2);
        const std::size_t mask = bigger.size() - 1;
        for (std::size_t k = 0; k <= mask_; ++k) {
            const Slot& s = slots_[k];
            if (s.mark <= base_)
                continue;
            const Vec3& p = vertices_[s.mark - base_ - 1];
            std::size_t i = hash_of(key_of(p)) & mask;
            while (bigger[i].mark > base_)
                i = (i + 1) & mask;
            bigger[i] = s;
        }
        // The fresh slots are zero: empty whatever the base.
        store_.slots.swap(bigger);
        slots_ = store_.slots.data();
        mask_ = mask;
    }

    TableStore& store_;
    const std::vector<Vec3>& vertices_;
    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    uint32_t base_ = 0;
    uint32_t used_ = 0;
};

} // namespace

namespace {

// The corner triples of a face in the order its normal is looked for.
constexpr int kCornerTriples[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};

// The first of them that is not degenerate, or null when all are.
const int* first_sound_triple(const Face& f)
{
    const Vec3* c = f.corners;
    for (const auto& t : kCornerTriples)
        if (!triangle_degenerate(c[t[0]], c[t[1]], c[t[2]]))
            return t;
    return nullptr;
}

} // namespace

Vec3 calc_face_normal(const Face& f)
{
    const int* t = first_sound_triple(f);
    if (t == nullptr) {
        std::fprintf(stderr, "Error in calc_face_normal\n");
        return Vec3{};
    }
    return triangle_normal(f.corners[t[0]], f.corners[t[1]], f.corners[t[2]]);
}

bool face_degenerate(const Face& face) { return first_sound_triple(face) == nullptr; }

void sum_vertex_face_normals(int32_t vertex, const TriMesh& mesh, const FaceList& faces, Vec3& sum,
                             int32_t& counter)
{
    if (vertex < 0 || static_cast<std::size_t>(vertex) >= mesh.vertices.size())
        return;
    const PointKey key = key_of(mesh.vertices[static_cast<std::size_t>(vertex)]);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const Face& f = faces[k];
        if (std::none_of(std::begin(f.corners), std::end(f.corners),
                         [&](const Vec3& c) { return key_of(c) == key; }))
            continue;
        const Vec3 n = calc_face_normal(f);
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        ++counter;
    }
}

namespace {

// A face inside a block definition: a small mesh of its own.
void file_3dface(const Vec3* corners)
{
    script_printf("poly= polymesh( 4 , 2 , F , F );");
    for (int i = 0; i < 4; ++i)
        script_printf("polvertex( poly, %d , point( %lf , %lf , %lf ) );", i, double(corners[i].x),
                      double(corners[i].y), double(corners[i].z));
    script_printf("poltriangle( poly , 0 , point( 0 , 1 , 2 ) );");
    script_printf("poltriangle( poly , 1 , point( 2 , 3 , 0 ) );");
    script_printf("sol = polsol( poly );\n");
}

} // namespace

void new_face(FaceList& faces)
{
    Face f;
    std::memcpy(f.corners, cv().entity.corners, sizeof f.corners);
    faces.push_back(f);
}

void add_face_to_layer(int32_t layer)
{
    Converter& c = cv();
    if (layer < 0 || layer >= c.layers.size())
        return;   // a drawing without any layer name
    new_face(c.layers[layer].faces);
}

void write_face_list(const FaceList& faces)
{
    for (std::size_t k = 0; k < faces.size(); ++k)
        file_3dface(faces[k].corners);
}

void print_face_corners(const Face& face)
{
    for (const Vec3& c : face.corners)
        std::printf("%f %f %f\n", double(c.x), double(c.y), double(c.z));
}

bool points_equal(const Vec3& p, const Vec3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

bool triangle_degenerate(const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    return points_equal(p0, p1) || points_equal(p0, p2) || points_equal(p1, p2);
}

Vec3 triangle_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    Vec3 n = vector_cross(vector_difference(p0, p2), vector_difference(p1, p2));
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) {
        const float r = 1.0f / len;
        n = {n.x * r, n.y * r, n.z * r};
    }
    return n;
}

Vec3 normalvector(const Vec3& v)
{
    if (v.x != 0 || v.y != 0 || v.z != 0) {
        const float r = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return {v.x * r, v.y * r, v.z * r};
    }
    std::fprintf(stderr, "Error in normalvector error 747\n");
    return Vec3{};
}

bool new_face_from_points(FaceList& faces, const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    if (triangle_degenerate(p0, p1, p2))
        return false;
    Face f;
    f.corners[0] = p0;
    f.corners[1] = p1;
    f.corners[2] = p2;
    f.corners[3] = p2;
    faces.push_back(f);
    return true;
}

void convert_3dface(std::FILE* in)
{
    Converter& c = cv();
    const int32_t index = read_entity(in);
    const DxfEntity& e = c.entity;
    if (c.section == kBlocks && c.block_faces) {
        file_3dface(e.corners);
        add_solid_to_list(index);
        return;
    }
    add_face_to_layer(e.layer_index);
}

void build_face_mesh(const FaceList& faces, bool normals, TriMesh& mesh)
{
    free_face_mesh(mesh);
    const std::size_t nf = faces.size();
    // Room for the most the faces can make: the arrays never move while they
    // fill, and pages never written are never touched.
    mesh.vertices.reserve(4 * nf);
    mesh.normals.reserve(4 * nf);
    mesh.triangles.reserve(2 * nf);
    VertexTable table(table_store(), mesh.vertices, nf);
    // The table's slots for the corners of the face four faces on are asked
    // for while a face is merged: the merging waits on memory otherwise.
    constexpr std::size_t kAhead = 4;
    uint64_t hashes[kAhead + 1][4];
    auto hash_face = [&](std::size_t k) {
        for (int i = 0; i < 4; ++i) {
            const uint64_t h = hash_of(key_of(faces[k].corners[i]));
            hashes[k % (kAhead + 1)][i] = h;
            table.prefetch(h);
        }
    };
    for (std::size_t k = nf; k-- > 0 && k + kAhead >= nf;)
        hash_face(k);
    // Faces newest first, as they were kept in a list with the newest at its
    // head: vertex ids in order of first appearance, the triangles (1,2,3) and
    // (3,4,1) that are not degenerate, and each vertex's sum of the normals of
    // the face corners on it (the first one taken as it is).
    for (std::size_t k = nf; k-- > 0;) {
        if (k >= kAhead)
            hash_face(k - kAhead);
        const Face& f = faces[k];
        const Vec3 n = calc_face_normal(f);
        int32_t id[4];
        for (int i = 0; i < 4; ++i) {
            bool added = false;
            id[i] = table.insert_vertex(key_of(f.corners[i]), hashes[k % (kAhead + 1)][i],
                                        static_cast<int32_t>(mesh.vertices.size()), added);
            if (added) {
                mesh.vertices.push_back(f.corners[i]);
                mesh.normals.push_back(n);
            } else {
                Vec3& vn = mesh.normals[static_cast<std::size_t>(id[i])];
                vn = {vn.x + n.x, vn.y + n.y, vn.z + n.z};
            }
        }
        const Vec3* c = f.corners;
        if (!triangle_degenerate(c[0], c[1], c[2]))
            mesh.triangles.push_back({id[0], id[1], id[2]});
        if (!triangle_degenerate(c[2], c[3], c[0]))
            mesh.triangles.push_back({id[2], id[3], id[0]});
    }
    if (normals)
        for (Vec3& vn : mesh.normals)
            vn = normalvector(vn);
}

void free_face_mesh(TriMesh& mesh)
{
    mesh.vertices.clear();
    mesh.normals.clear();
    mesh.triangles.clear();
}

TriMesh build_face_mesh(const FaceList& faces, bool normals)
{
    TriMesh mesh;
    build_face_mesh(faces, normals, mesh);
    return mesh;
}

namespace {

// "00" to "99", for writing numbers two digits at a time.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Writes v in decimal at `at`, which has room for 20 bytes; returns the end.
inline char* put_decimal(char* at, uint64_t v)
{
    char digits[40];
    char* p = digits + 20;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    std::memcpy(at, p, 20);   // a fixed size: a few moves; only the digits count
    return at + (digits + 20 - p);
}

// Script lines put together piece by piece in a block that goes to the
// channel whole: the mesh lines are many, and their numbers are written as
// printf's "%d" and "%f" write them.
class LineMaker {
public:
    ~LineMaker() { flush(); }
    template <std::size_t N>
    LineMaker& text(const char (&s)[N])
    {
        std::memcpy(buf_ + n_, s, N - 1);
        n_ += N - 1;
        return *this;
    }
    // "%d".
    LineMaker& integer(int v)
    {
        char* at = buf_ + n_;
        if (v < 0)
            *at++ = '-';
        n_ = static_cast<std::size_t>(put_decimal(at, v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v)) - buf_);
        return *this;
    }
    // "%f": fixed, six decimals, exactly rounded as printf rounds.
    LineMaker& fixed(double v)
    {
        n_ = static_cast<std::size_t>(put_fixed(buf_ + n_, buf_ + kBlock, v) - buf_);
        return *this;
    }
    // Ends the line; the block goes out when another line might not fit.
    void write()
    {
        buf_[n_++] = '\n';
        if (kBlock - n_ < kLongestLine)
            flush();
    }
    void flush()
    {
        if (n_ > 0)
            script_lines(buf_, n_);
        n_ = 0;
    }

private:
    static constexpr std::size_t kLongestLine = 1024;   // three doubles of 316 characters and the words
    static constexpr std::size_t kBlock = std::size_t(1) << 18;
    // One block for the process (one maker is at work at a time), large
    // enough to go to the file without passing through the stream's buffer.
    static char* block()
    {
        static char* b = new char[kBlock];
        return b;
    }
    char* const buf_ = block();
    std::size_t n_ = 0;
};

template <std::size_t N>
void write_point_line(LineMaker& line, const char (&head)[N], int i, const Vec3& v)
{
    line.text(head).integer(i).text(" , point( ").fixed(double(v.x)).text(" , ").fixed(double(v.y)).text(" , ");
    line.fixed(double(v.z)).text(" ) );").write();
}

} // namespace

char* put_fixed(char* at, char* end, double v)
{
    // v = m 2^e exactly; for |v| < 2^53, v 10^6 is rounded to an integer in
    // 128-bit arithmetic, ties to even, as printf rounds the exact value.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased < 1075 + 53 - 52 && end - at >= 32) {
        const uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
        const uint64_t m = biased == 0 ? mantissa : mantissa | (uint64_t(1) << 52);
        const int e = biased == 0 ? -1074 : biased - 1075;
        unsigned __int128 q;
        // The usual numbers (a float's 24 bits, a fraction of a modest
        // exponent) need no more than 64 bits once the mantissa's trailing
        // zero bits are dropped.
        const int zeros = m ? __builtin_ctzll(m) : 0;
        const uint64_t odd = m >> zeros;
        const int s = -(e + zeros);
        if (odd < (uint64_t(1) << 44) && s > 0 && s < 64) {
            const uint64_t n = odd * 1000000u;
            uint64_t q64 = n >> s;
            const uint64_t r = n & ((uint64_t(1) << s) - 1), half = uint64_t(1) << (s - 1);
            if (r > half || (r == half && (q64 & 1)))
                ++q64;
            q = q64;
        } else if (odd < (uint64_t(1) << 24) && s <= 0 && s >= -20) {
            q = (odd << -s) * 1000000u;   // an integer below 2^44
        } else if (e >= 0) {
            q = (static_cast<unsigned __int128>(m) << e) * 1000000u;
        } else {
            const int shift = -e;
            const unsigned __int128 n = static_cast<unsigned __int128>(m) * 1000000u;   // below 2^73
            if (shift >= 100) {
                q = 0;   // below half a millionth
            } else {
                q = n >> shift;
                const unsigned __int128 r = n & ((static_cast<unsigned __int128>(1) << shift) - 1);
                const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
                if (r > half || (r == half && (q & 1)))
                    ++q;
            }
        }
        if (bits >> 63)
            *at++ = '-';
        uint64_t whole, frac;
        if (q >> 64 == 0) {   // the usual case: 64-bit division
            const uint64_t q64 = static_cast<uint64_t>(q);
            whole = q64 / 1000000u;
            frac = q64 % 1000000u;
        } else {
            whole = static_cast<uint64_t>(q / 1000000u);
            frac = static_cast<uint64_t>(q % 1000000u);
        }
        at = put_decimal(at, whole);
        *at++ = '.';
        const uint32_t f = static_cast<uint32_t>(frac);
        std::memcpy(at, kDigitPairs + 2 * (f / 10000), 2);
        std::memcpy(at + 2, kDigitPairs + 2 * (f / 100 % 100), 2);
        std::memcpy(at + 4, kDigitPairs + 2 * (f % 100), 2);
        return at + 6;
    }
    if (std::isfinite(v))
        return std::to_chars(at, end, v, std::chars_format::fixed, 6).ptr;
    const int n = std::snprintf(at, static_cast<std::size_t>(end - at), "%f", v);
    return at + std::min<std::ptrdiff_t>(n, end - at - 1);
}

void write_face_mesh(TriMesh& mesh, bool normals)
{
    const bool with_normals = normals && mesh.normals.size() == mesh.vertices.size();
    const int n = static_cast<int>(mesh.vertices.size());
    const int t = static_cast<int>(mesh.triangles.size());
    if (with_normals)
        script_printf("%s = polymesh( %d , %d , T , F );", "yotpol", n, t);
    else
        script_printf("%s = polymesh( %d , %d , F , F );", "yotpol", n, t);
    LineMaker line;
    for (int i = 0; i < n; ++i)
        write_point_line(line, "polvertex( yotpol , ", i, mesh.vertices[static_cast<std::size_t>(i)]);
    if (with_normals) {
        for (int i = 0; i < n; ++i) {
            Vec3& v = mesh.normals[static_cast<std::size_t>(i)];
            v = normalvector(v);
            write_point_line(line, "polnormal( yotpol , ", i, v);
        }
    }
    for (int i = 0; i < t; ++i) {
        const auto& tri = mesh.triangles[static_cast<std::size_t>(i)];
        line.text("poltriangle( yotpol , ").integer(i).text(" , point( ").integer(tri[0]).text(" , ");
        line.integer(tri[1]).text(" , ").integer(tri[2]).text(" ) );").write();
    }
}

} // namespace brannik
