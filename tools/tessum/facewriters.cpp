#include "facewriters.h"

#include "outfile.h"

namespace tessum {

namespace {

void write_dxf_header(std::FILE* out) {
    write_dxf_group(out, 0, "SECTION");
    write_dxf_group(out, 2, "HEADER");
    write_dxf_group(out, 9, "$ACADVER");
    write_dxf_group(out, 1, "AC1009");
    write_dxf_group(out, 9, "$MENU");
    write_dxf_group(out, 1, kDxfMenuMarker);
    write_dxf_group(out, 999, "3D faces written by tessum");
    write_dxf_group(out, 999, "one layer QDR-<n> per mesh, every face a triangle");
    write_dxf_group(out, 0, "ENDSEC");
    write_dxf_group(out, 0, "SECTION");
    write_dxf_group(out, 2, "TABLES");
    write_dxf_group(out, 0, "TABLE");
    write_dxf_group(out, 2, "VPORT");
    write_dxf_group(out, 70, "     2");
    write_dxf_group(out, 0, "ENDTAB");
    write_dxf_group(out, 0, "ENDSEC");
    write_dxf_group(out, 0, "SECTION");
    write_dxf_group(out, 2, "BLOCKS");
    write_dxf_group(out, 0, "ENDSEC");
    write_dxf_group(out, 0, "SECTION");
    write_dxf_group(out, 2, "ENTITIES");
}

void write_dxf_trailer(std::FILE* out) {
    write_dxf_group(out, 0, "ENDSEC");
    write_dxf_group(out, 0, "EOF");
}

// Corner c of a 3DFACE: group codes 10 + c, 20 + c, 30 + c.
void write_dxf_corner(std::FILE* out, const Vertex& v, int corner) {
    std::fprintf(out, " 1%d\n%f\n", corner, double(v[0]));
    std::fprintf(out, " 2%d\n%f\n", corner, double(v[1]));
    std::fprintf(out, " 3%d\n%f\n", corner, double(v[2]));
}

bool indices_in_range(const FaceLoop& loop, const Mesh& mesh) {
    for (int32_t i : loop.indices)
        if (i < 0 || size_t(i) >= mesh.vertices.size()) return false;
    return true;
}

}  // namespace

void write_dxf_group(std::FILE* out, int code, const char* text) { std::fprintf(out, "%3d\n%s\n", code, text); }

void write_vbl_stream(std::FILE* out, const MeshList& list) {
    std::fputs("normal_off:\n", out);
    for (const Mesh& mesh : list) {
        size_t loops = 0;
        for (const MeshFace& face : mesh.faces) loops += face.loops.size();
        std::fprintf(out, "new_mesh: %d %d\n", int(mesh.vertices.size()), int(loops));
        for (const Vertex& v : mesh.vertices)
            std::fprintf(out, "vertex:  % 10.6e % 10.6e % 10.6e\n", double(v[0]), double(v[1]), double(v[2]));
        for (const MeshFace& face : mesh.faces)
            for (const FaceLoop& loop : face.loops) {
                if (loop.indices.size() != 3) continue;
                std::fputs("triangle: ", out);
                for (int32_t i : loop.indices) std::fprintf(out, "%d ", i);
                std::fputc('\n', out);
            }
    }
}

void write_dxf_stream(std::FILE* out, const MeshList& list) {
    write_dxf_header(out);
    for (size_t m = 0; m < list.size(); ++m) {
        const Mesh& mesh = list[m];
        for (const MeshFace& face : mesh.faces)
            for (const FaceLoop& loop : face.loops) {
                if (loop.indices.size() != 3 || !indices_in_range(loop, mesh)) continue;
                write_dxf_group(out, 0, "3DFACE");
                std::fprintf(out, "  8\nQDR-%d\n", int(m));
                const auto& ix = loop.indices;
                const int32_t corners[4] = {ix[0], ix[1], ix[2], ix[2]};
                for (int c = 0; c < 4; ++c) write_dxf_corner(out, mesh.vertices[size_t(corners[c])], c);
            }
    }
    write_dxf_trailer(out);
}

bool write_vbl_file(const MeshList& list, const std::string& path) {
    return write_output_file(path, [&](std::FILE* f) { write_vbl_stream(f, list); });
}

bool write_dxf_file(const MeshList& list, const std::string& path) {
    return write_output_file(path, [&](std::FILE* f) { write_dxf_stream(f, list); });
}

}  // namespace tessum
