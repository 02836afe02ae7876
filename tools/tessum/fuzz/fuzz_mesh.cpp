// libFuzzer target: the mesh file reader (text and binary forms) on arbitrary
// bytes; what it accepts is triangulated and written in every output form, the
// binary image written must read back to the same meshes, the writers fed
// while the bytes are read (damaged or not) must write what they write for
// the list read whole, the indexed hole chain must give the scan's list, the
// indexed ear clipper the plain loop's triangles, and every face small enough
// the triangles of the straightforward reference the tests keep.
#include "facewriters.h"
#include "meshfile.h"
#include "reference_triangulation.h"
#include "triangulate.h"

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string image_of(const tessum::MeshList& list, bool text) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    tessum::write_mesh_stream(f, list, text);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// What the writers fed while the bytes are read write, or "" when the bytes
// are refused.
std::string streamed(const uint8_t* data, size_t size, bool dxf) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    bool ok;
    {
        std::unique_ptr<tessum::MeshSink> writer =
            dxf ? tessum::dxf_triangulating_writer(f) : tessum::mesh_file_writer(f, false);
        ok = tessum::read_mesh_image(reinterpret_cast<const char*>(data), size, "fuzz", *writer);
    }
    std::fclose(f);
    std::string s = ok ? std::string(buf, len) : std::string();
    std::free(buf);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    tessum::MeshList list;
    const std::string streamed_binary = streamed(data, size, false), streamed_dxf = streamed(data, size, true);
    if (!tessum::read_mesh_image(reinterpret_cast<const char*>(data), size, "fuzz", list)) {
        if (!streamed_binary.empty() || !streamed_dxf.empty()) std::abort();
        return 0;
    }

    const std::string binary = image_of(list, false);
    if (streamed_binary != binary) std::abort();
    {
        char* buf = nullptr;
        size_t len = 0;
        std::FILE* f = open_memstream(&buf, &len);
        tessum::write_dxf_triangulating_stream(f, list);
        std::fclose(f);
        const bool same = std::string(buf, len) == streamed_dxf;
        std::free(buf);
        if (!same) std::abort();
    }
    tessum::MeshList again;
    if (!tessum::read_mesh_image(binary, "again", again) || image_of(again, false) != binary) std::abort();
    tessum::write_mesh_stream(sink, list, true);

    // The indexed hole chain must give the list of the scan over every pair.
    for (const tessum::Mesh& mesh : list)
        for (const tessum::MeshFace& face : mesh.faces) {
            bool sound = face.loops.size() > 1;
            for (const tessum::FaceLoop& loop : face.loops) {
                sound = sound && loop.indices.size() >= 3;
                for (int32_t i : loop.indices) sound = sound && i >= 0 && size_t(i) < mesh.vertices.size();
            }
            if (!sound) continue;
            const tessum::Projection pr = tessum::select_projection(face);
            if (tessum::merge_face_loops(mesh.vertices, face, pr) != tessum::merge_loops_by_scan(mesh.vertices, face, pr))
                std::abort();
        }

    // Every face, through the indexed hole chain and the indexed ear clipper,
    // must give the straightforward reference's triangles. The reference takes
    // cubic time at worst, so long faces are left to the comparisons above.
    {
        struct Restore {
            size_t was = tessum::indexed_clipping_from;
            ~Restore() { tessum::indexed_clipping_from = was; }
        } restore;
        tessum::indexed_clipping_from = 4;
        std::vector<tessum::Triangle> got;
        for (const tessum::Mesh& mesh : list)
            for (const tessum::MeshFace& face : mesh.faces) {
                size_t entries = 0;
                for (const tessum::FaceLoop& loop : face.loops) entries += loop.indices.size();
                if (entries > 400 || !tessum::face_triangles(mesh.vertices, face, got)) continue;
                if (got != tessum_test::reference_triangles(mesh.vertices, face)) std::abort();
            }
    }

    // The indexed ear clipper must cut the same triangles as the plain loop.
    tessum::MeshList plain = list;
    tessum::indexed_clipping_from = SIZE_MAX;
    tessum::triangulate_faces(plain);
    tessum::indexed_clipping_from = 4;
    tessum::triangulate_faces(list);
    if (image_of(plain, false) != image_of(list, false)) std::abort();
    tessum::write_vbl_stream(sink, list);
    tessum::write_dxf_stream(sink, list);
    return 0;
}
