#include "facemesh.h"

#include "channel.h"
#include "entity.h"
#include "lists.h"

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

std::size_t hash_of(const PointKey& k)
{
    uint64_t h = (uint64_t(k.x) << 32 | k.y) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (uint64_t(k.z) * 0xBF58476D1CE4E5B9ull);
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// Open-addressing table from exact points to vertex ids; it doubles when half
// full, so each corner costs one short probe sequence.
class VertexTable {
public:
    explicit VertexTable(std::size_t expected)
    {
        std::size_t cap = 16;
        while (cap < expected * 2)
            cap *= 2;
        slots_.assign(cap, Slot{});
    }
    // The id of the point, or -1.
    int32_t find_vertex(const PointKey& key)
    {
        return probe(key).id;
    }
    // The id of the point; `next` when it is new (then stored with that id).
    int32_t insert_vertex(const PointKey& key, int32_t next, bool& added)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        Slot& s = probe(key);
        if (s.id >= 0) {
            added = false;
            return s.id;
        }
        s = Slot{key, next};
        ++used_;
        added = true;
        return next;
    }

private:
    struct Slot {
        PointKey key{};
        int32_t id = -1;
    };
    Slot& probe(const PointKey& key)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash_of(key) & mask;
        while (slots_[i].id >= 0 && !(slots_[i].key == key))
            i = (i + 1) & mask;
        return slots_[i];
    }
    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.id >= 0)
                probe(s.key) = s;
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace

Vec3 calc_face_normal(const Face& f)
{
    const Vec3* c = f.corners;
    static const int triples[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};
    for (const auto& t : triples)
        if (!triangle_degenerate(c[t[0]], c[t[1]], c[t[2]]))
            return triangle_normal(c[t[0]], c[t[1]], c[t[2]]);
    std::fprintf(stderr, "Error in calc_face_normal\n");
    return Vec3{};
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

void new_face(std::vector<Face>& faces, int32_t layer)
{
    Face f;
    std::memcpy(f.corners, cv().entity.corners, sizeof f.corners);
    f.layer = layer;
    faces.push_back(f);
}

void add_face_to_layer(int32_t layer)
{
    Converter& c = cv();
    if (layer < 0 || layer >= c.layers.size())
        return;   // a drawing without any layer name
    new_face(c.layers[layer].faces, layer);
}

void write_face_list(const std::vector<Face>& faces)
{
    for (const Face& f : faces)
        file_3dface(f.corners);
}

bool points_equal(const Vec3& p, const Vec3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

bool triangle_degenerate(const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    return points_equal(p0, p1) || points_equal(p0, p2) || points_equal(p1, p2);
}

Vec3 triangle_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    const Vec3 u{p0.x - p2.x, p0.y - p2.y, p0.z - p2.z};
    const Vec3 v{p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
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

bool new_face_from_points(std::vector<Face>& faces, const Vec3& p0, const Vec3& p1, const Vec3& p2)
{
    if (triangle_degenerate(p0, p1, p2))
        return false;
    Face f;
    f.corners[0] = p0;
    f.corners[1] = p1;
    f.corners[2] = p2;
    f.corners[3] = p2;
    f.layer = 0;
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

TriMesh build_face_mesh(const std::vector<Face>& faces, bool normals)
{
    TriMesh mesh;
    const std::size_t nf = faces.size();
    VertexTable table(nf + 16);
    std::vector<std::array<int32_t, 4>> face_ids(nf);
    std::vector<Vec3> face_normals(nf);

    // Newest face first, as the faces were kept in a list with the newest at its head.
    mesh.vertices.reserve(nf + 16);
    for (std::size_t k = 0; k < nf; ++k) {
        const Face& f = faces[nf - 1 - k];
        for (int i = 0; i < 4; ++i) {
            bool added = false;
            const int32_t id = table.insert_vertex(key_of(f.corners[i]),
                                                 static_cast<int32_t>(mesh.vertices.size()), added);
            if (added)
                mesh.vertices.push_back(f.corners[i]);
            face_ids[k][static_cast<std::size_t>(i)] = id;
        }
        face_normals[k] = calc_face_normal(f);
    }

    std::size_t tri_count = 0;
    for (std::size_t k = 0; k < nf; ++k) {
        const Vec3* c = faces[nf - 1 - k].corners;
        tri_count += !triangle_degenerate(c[0], c[1], c[2]);
        tri_count += !triangle_degenerate(c[2], c[3], c[0]);
    }
    mesh.triangles.reserve(tri_count);
    for (std::size_t k = 0; k < nf; ++k) {
        const Vec3* c = faces[nf - 1 - k].corners;
        const auto& id = face_ids[k];
        if (!triangle_degenerate(c[0], c[1], c[2]))
            mesh.triangles.push_back({id[0], id[1], id[2]});
        if (!triangle_degenerate(c[2], c[3], c[0]))
            mesh.triangles.push_back({id[2], id[3], id[0]});
    }

    mesh.normals.assign(mesh.vertices.size(), Vec3{});
    std::vector<char> seen(mesh.vertices.size(), 0);
    for (std::size_t k = 0; k < nf; ++k) {
        const Vec3& n = face_normals[k];
        for (int32_t id : face_ids[k]) {
            Vec3& vn = mesh.normals[static_cast<std::size_t>(id)];
            if (!seen[static_cast<std::size_t>(id)]) {
                seen[static_cast<std::size_t>(id)] = 1;
                vn = n;
            } else {
                vn = {vn.x + n.x, vn.y + n.y, vn.z + n.z};
            }
        }
    }
    if (normals)
        for (Vec3& vn : mesh.normals)
            vn = normalvector(vn);
    return mesh;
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
    for (int i = 0; i < n; ++i) {
        const Vec3& v = mesh.vertices[static_cast<std::size_t>(i)];
        script_printf("polvertex( %s , %d , point( %f , %f , %f ) );", "yotpol", i, double(v.x),
                      double(v.y), double(v.z));
    }
    if (with_normals) {
        for (int i = 0; i < n; ++i) {
            Vec3& v = mesh.normals[static_cast<std::size_t>(i)];
            v = normalvector(v);
            script_printf("polnormal( %s , %d , point( %f , %f , %f ) );", "yotpol", i, double(v.x),
                          double(v.y), double(v.z));
        }
    }
    for (int i = 0; i < t; ++i) {
        const auto& tri = mesh.triangles[static_cast<std::size_t>(i)];
        script_printf("poltriangle( %s , %d , point( %d , %d , %d ) );", "yotpol", i, tri[0], tri[1],
                      tri[2]);
    }
}

} // namespace brannik
