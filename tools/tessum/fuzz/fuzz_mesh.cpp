// libFuzzer target: the mesh file reader (text and binary forms) on arbitrary
// bytes; what it accepts is triangulated and written in every output form, the
// binary image written must read back to the same meshes, and the indexed ear
// clipper must give the plain loop's triangles.
#include "facewriters.h"
#include "meshfile.h"
#include "triangulate.h"

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    tessum::MeshList list;
    if (!tessum::read_mesh_image(reinterpret_cast<const char*>(data), size, "fuzz", list)) return 0;

    const std::string binary = image_of(list, false);
    tessum::MeshList again;
    if (!tessum::read_mesh_image(binary, "again", again) || image_of(again, false) != binary) std::abort();
    tessum::write_mesh_stream(sink, list, true);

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
