#include "facewriters.h"

#include "meshfile.h"
#include "outfile.h"
#include "textout.h"
#include "triangulate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <cstdint>
#include <vector>

namespace tessum {

namespace {

// One DXF group: the code right-aligned in three characters ("%3d"), the value
// on the next line.
void dxf_group(TextOut& out, int code, std::string_view text) {
    if (code >= 0 && code < 10)
        out.text("  ");
    else if (code >= 0 && code < 100)
        out.ch(' ');
    out.integer(code);
    out.ch('\n');
    out.text(text);
    out.ch('\n');
}

void write_dxf_header(TextOut& out) {
    dxf_group(out, 0, "SECTION");
    dxf_group(out, 2, "HEADER");
    dxf_group(out, 9, "$ACADVER");
    dxf_group(out, 1, "AC1009");
    dxf_group(out, 9, "$MENU");
    dxf_group(out, 1, kDxfMenuMarker);
    dxf_group(out, 999, "3D faces written by tessum");
    dxf_group(out, 999, "one layer QDR-<n> per mesh, every face a triangle");
    dxf_group(out, 0, "ENDSEC");
    dxf_group(out, 0, "SECTION");
    dxf_group(out, 2, "TABLES");
    dxf_group(out, 0, "TABLE");
    dxf_group(out, 2, "VPORT");
    dxf_group(out, 70, "     2");
    dxf_group(out, 0, "ENDTAB");
    dxf_group(out, 0, "ENDSEC");
    dxf_group(out, 0, "SECTION");
    dxf_group(out, 2, "BLOCKS");
    dxf_group(out, 0, "ENDSEC");
    dxf_group(out, 0, "SECTION");
    dxf_group(out, 2, "ENTITIES");
}

void write_dxf_trailer(TextOut& out) {
    dxf_group(out, 0, "ENDSEC");
    dxf_group(out, 0, "EOF");
}

// The corner texts of a mesh's vertices for the 3DFACEs. A vertex is shared
// by several faces, and a triangle names its last vertex twice, so each
// vertex's corner text (" 1c", "%f" of x, " 2c", y, " 3c", z, a line each)
// is kept once made and copied after that with the corner digit c put in.
// The texts are kept in a small table with one place per vertex index modulo
// its size (faces near each other in a file mostly name vertices near each
// other in the list): a vertex whose place another took is formatted again.
// The table is small and reused, so it costs no fresh memory per vertex.
class CornerTexts {
public:
    explicit CornerTexts(const std::vector<Vertex>& vertices) : v_(vertices) {
        size_t places = kMinPlaces;
        while (places < kMaxPlaces && places < vertices.size()) places *= 2;
        mask_ = places - 1;
        tags_.assign(places, kEmpty);
        info_.resize(places);
        texts_.reset(new char[places * kPlace]);
    }

    // Corner c of a 3DFACE: group codes 10 + c, 20 + c, 30 + c, each
    // coordinate with "%f".
    void write_dxf_corner(TextOut& out, int32_t vertex, int corner) {
        const char digit = char('0' + corner);
        const size_t at = size_t(vertex) & mask_;
        const Info& k = info_[at];
        if (tags_[at] == vertex) {
            char* o = out.claim(kPlace);
            std::memcpy(o, texts_.get() + at * kPlace, kPlace);  // a fixed size: a few moves, no call
            o[2] = digit;
            o[k.second] = digit;
            o[k.third] = digit;
            out.commit(o + k.size);
            return;
        }
        char* start = out.claim(kMaxText);
        char* p = start;
        const Vertex& v = v_[size_t(vertex)];
        uint8_t places[3];
        for (int i = 0; i < 3; ++i) {
            places[i] = uint8_t(p - start + 2);
            *p++ = ' ';
            *p++ = char('1' + i);
            *p++ = digit;
            *p++ = '\n';
            p = TextOut::format_fixed6(p, v[size_t(i)]);
            *p++ = '\n';
        }
        out.commit(p);
        const size_t size = size_t(p - start);
        if (size > kPlace) return;  // huge coordinates: formatted every time
        std::memcpy(texts_.get() + at * kPlace, start, size);
        tags_[at] = vertex;
        info_[at] = Info{uint8_t(size), places[1], places[2]};
    }

private:
    struct Info {
        uint8_t size, second, third;  // the length, the places of the 2nd and 3rd digit
    };
    static constexpr int32_t kEmpty = -1;
    static constexpr size_t kPlace = 64;  // bytes of text per place
    static constexpr size_t kMinPlaces = 64, kMaxPlaces = size_t(1) << 12;
    static constexpr size_t kMaxText = 3 * (4 + TextOut::kMaxFixed6Float + 1);

    const std::vector<Vertex>& v_;
    size_t mask_ = 0;
    std::vector<int32_t> tags_;  // the vertex whose text each place holds, or kEmpty
    std::vector<Info> info_;
    std::unique_ptr<char[]> texts_;
};

// The 3DFACE of one triangle of mesh m.
void write_dxf_face(TextOut& out, CornerTexts& corners, size_t m, int32_t a, int32_t b, int32_t c) {
    out.text("  0\n3DFACE\n  8\nQDR-");
    out.integer(int32_t(m));
    out.ch('\n');
    corners.write_dxf_corner(out, a, 0);
    corners.write_dxf_corner(out, b, 1);
    corners.write_dxf_corner(out, c, 2);
    corners.write_dxf_corner(out, c, 3);
}

bool indices_in_range(const FaceLoop& loop, const std::vector<Vertex>& vertices) {
    for (int32_t i : loop.indices)
        if (i < 0 || size_t(i) >= vertices.size()) return false;
    return true;
}

}  // namespace

void write_dxf_group(std::FILE* out, int code, const char* text) { std::fprintf(out, "%3d\n%s\n", code, text); }

void write_vbl_stream(std::FILE* f, const MeshList& list) {
    TextOut out(f);
    out.text("normal_off:\n");
    for (const Mesh& mesh : list) {
        size_t loops = 0;
        for (const MeshFace& face : mesh.faces) loops += face.loops.size();
        out.text("new_mesh: ");
        out.integer(int32_t(mesh.vertices.size()));
        out.ch(' ');
        out.integer(int32_t(loops));
        out.ch('\n');
        for (const Vertex& v : mesh.vertices) {
            out.text("vertex:  ");
            out.sci6(double(v[0]));
            out.ch(' ');
            out.sci6(double(v[1]));
            out.ch(' ');
            out.sci6(double(v[2]));
            out.ch('\n');
        }
        for (const MeshFace& face : mesh.faces)
            for (const FaceLoop& loop : face.loops) {
                if (loop.indices.size() != 3) continue;
                out.text("triangle: ");
                for (int32_t i : loop.indices) {
                    out.integer(i);
                    out.ch(' ');
                }
                out.ch('\n');
            }
    }
}

void write_dxf_stream(std::FILE* f, const MeshList& list) {
    TextOut out(f);
    write_dxf_header(out);
    for (size_t m = 0; m < list.size(); ++m) {
        const Mesh& mesh = list[m];
        CornerTexts corners(mesh.vertices);
        for (const MeshFace& face : mesh.faces)
            for (const FaceLoop& loop : face.loops) {
                if (loop.indices.size() != 3 || !indices_in_range(loop, mesh.vertices)) continue;
                const auto& ix = loop.indices;
                write_dxf_face(out, corners, m, ix[0], ix[1], ix[2]);
            }
    }
    write_dxf_trailer(out);
}

namespace {

// Writes the 3DFACEs of each face as the face arrives, triangulated on the
// way; keeps only the current mesh's vertices.
class DxfTriangulatingWriter : public MeshSink {
public:
    explicit DxfTriangulatingWriter(std::FILE* f) : out_(f) {}
    void begin_list(int32_t) override { write_dxf_header(out_); }
    void begin_mesh(size_t mesh_no, const std::vector<MeshPath>&) override {
        mesh_ = mesh_no;
        corners_.reset();
        vertices_.clear();
    }
    void begin_vertices(int32_t count) override {
        vertices_.reserve(size_t(count));
        prefer_huge_pages(vertices_.data(), vertices_.capacity() * sizeof(Vertex));
    }
    void add_vertices(const Vertex* v, size_t n) override { vertices_.insert(vertices_.end(), v, v + n); }
    void begin_faces(int32_t) override { corners_ = std::make_unique<CornerTexts>(vertices_); }
    void add_face(const MeshFace& face) override {
        auto write = [](void* to, int32_t a, int32_t b, int32_t c) {
            auto* self = static_cast<DxfTriangulatingWriter*>(to);
            write_dxf_face(self->out_, *self->corners_, self->mesh_, a, b, c);
        };
        if (face_triangles(vertices_, face, write, this)) return;
        // A face left as it is: its loops of three indices that are in range.
        for (const FaceLoop& loop : face.loops) {
            if (loop.indices.size() != 3 || !indices_in_range(loop, vertices_)) continue;
            const auto& ix = loop.indices;
            write_dxf_face(out_, *corners_, mesh_, ix[0], ix[1], ix[2]);
        }
    }
    void end_list() override {
        write_dxf_trailer(out_);
        out_.flush();
    }

private:
    TextOut out_;
    size_t mesh_ = 0;
    std::vector<Vertex> vertices_;
    std::unique_ptr<CornerTexts> corners_;
};

}  // namespace

std::unique_ptr<MeshSink> dxf_triangulating_writer(std::FILE* out) {
    return std::make_unique<DxfTriangulatingWriter>(out);
}

void write_dxf_triangulating_stream(std::FILE* f, const MeshList& list) {
    DxfTriangulatingWriter writer(f);
    send_mesh_list(list, writer);
}

bool write_vbl_file(const MeshList& list, const std::string& path) {
    return write_output_file(path, [&](std::FILE* f) { write_vbl_stream(f, list); });
}

bool write_dxf_file(const MeshList& list, const std::string& path) {
    return write_output_file(path, [&](std::FILE* f) { write_dxf_stream(f, list); });
}

bool write_dxf_triangulating_file(const MeshList& list, const std::string& path) {
    return write_output_file(path, [&](std::FILE* f) { write_dxf_triangulating_stream(f, list); });
}

}  // namespace tessum
