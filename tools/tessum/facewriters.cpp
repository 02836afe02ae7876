#include "facewriters.h"

#include "outfile.h"
#include "textout.h"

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

// Corner c of a 3DFACE: group codes 10 + c, 20 + c, 30 + c, each coordinate
// with "%f".
void write_dxf_corner(TextOut& out, const Vertex& v, int corner) {
    const char digit = char('0' + corner);
    out.text(" 1");
    out.ch(digit);
    out.ch('\n');
    out.fixed6(double(v[0]));
    out.text("\n 2");
    out.ch(digit);
    out.ch('\n');
    out.fixed6(double(v[1]));
    out.text("\n 3");
    out.ch(digit);
    out.ch('\n');
    out.fixed6(double(v[2]));
    out.ch('\n');
}

bool indices_in_range(const FaceLoop& loop, const Mesh& mesh) {
    for (int32_t i : loop.indices)
        if (i < 0 || size_t(i) >= mesh.vertices.size()) return false;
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
        for (const MeshFace& face : mesh.faces)
            for (const FaceLoop& loop : face.loops) {
                if (loop.indices.size() != 3 || !indices_in_range(loop, mesh)) continue;
                out.text("  0\n3DFACE\n  8\nQDR-");
                out.integer(int32_t(m));
                out.ch('\n');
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
