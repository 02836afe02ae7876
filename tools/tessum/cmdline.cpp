#include "cmdline.h"

#include "base/escapebytes.h"
#include "facewriters.h"
#include "meshfile.h"
#include "outfile.h"
#include "triangulate.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace tessum {

namespace {

void print_options() {
    std::fputs("options:\n", stdout);
    std::fputs("-h this help info\n\n", stdout);
    std::fputs("-i input filename\n", stdout);
    std::fputs("-o output filename\n\n", stdout);
    std::fputs("-b binary format out\n", stdout);
    std::fputs("-a ascii format out (default)\n", stdout);
    std::fputs("-v vbl format out\n", stdout);
    std::fputs("-d dxf format out\n\n", stdout);
}

int convert(const std::string& input, const std::string& output, OutputForm form, bool triangulate, int verbose);

}  // namespace

int tessum_main(int argc, char** argv) {
    std::string input = "input.yxm";
    std::string output = "output.yxm";
    OutputForm form = OutputForm::text;
    bool triangulate = false;
    int verbose = 0;

    int opt;
    while ((opt = ::getopt(argc, argv, "dthlVvabo:i:")) != -1) {
        switch (opt) {
        case 'a': form = OutputForm::text; break;
        case 'b': form = OutputForm::binary; break;
        case 'v':
            form = OutputForm::vbl;
            triangulate = true;
            break;
        case 'd':
            form = OutputForm::dxf;
            triangulate = true;
            break;
        case 'i': input = optarg; break;
        case 'o': output = optarg; break;
        case 'V': ++verbose; break;
        case 'h':
            print_options();
            std::fflush(stdout);
            return 1;
        case 'l': return 0;
        default: std::fprintf(stderr, "Unknown argument [%c]...\n", opt); break;
        }
    }

    // Writing the output would replace the input it is read from.
    if (check_output_not_input(input, output)) {
        std::fprintf(stderr, "tessum: \"%s\" is the input file \"%s\"; give another output name\n",
                     escape_bytes(output).c_str(), escape_bytes(input).c_str());
        return 1;
    }
    try {
        return convert(input, output, form, triangulate, verbose);
    } catch (const std::bad_alloc&) {
        std::fputs("tessum: cannot allocate memory; nothing converted\n", stderr);
        return 1;
    }
}

namespace {

const char* form_words(OutputForm form) {
    switch (form) {
    case OutputForm::text: return "and writing as yot-output-ascii file\n";
    case OutputForm::binary: return "and writing as yot-output-binary file\n";
    case OutputForm::vbl: return "and writing as vbl file\n";
    case OutputForm::dxf: return "and writing as dxf file\n";
    }
    return "";
}

// The messages of the steps after reading.
void tell_output(const std::string& output, OutputForm form, bool triangulate, int verbose) {
    if (!verbose) return;
    if (triangulate) std::fputs("Triangulating faces...\n\n", stderr);
    std::fprintf(stderr, "Opening %s for output, ", escape_bytes(output).c_str());
    std::fputs(form_words(form), stderr);
}

// The mesh file and DXF forms are written while the input is read, each
// part as it is read (no list of the whole input is built); the output is
// dropped when the input turns out damaged. Returns -1, having done nothing,
// when the output cannot be written that way.
int convert_streamed(const std::string& input, const std::string& output, OutputForm form, bool triangulate,
                     int verbose) {
    // The VBL form's mesh lines need the triangle count first; the mesh file
    // forms of a triangulated list (-v then -a or -b) need the whole list.
    if (form == OutputForm::vbl || (triangulate && form != OutputForm::dxf)) return -1;
    bool read = false;
    const OutputEnd end = write_output_file_streamed(output, [&](std::FILE* f) {
        std::unique_ptr<MeshSink> sink =
            form == OutputForm::dxf ? dxf_triangulating_writer(f) : mesh_file_writer(f, form == OutputForm::text);
        read = read_mesh_file(input, *sink);
        if (read) tell_output(output, form, triangulate, verbose);
        return read;
    });
    switch (end) {
    case OutputEnd::not_started: return -1;
    case OutputEnd::written: return 0;
    case OutputEnd::abandoned:
        std::fprintf(stderr, "tessum: nothing converted, \"%s\" left as it was\n", escape_bytes(output).c_str());
        return 1;
    case OutputEnd::failed: break;
    }
    return 1;
}

int convert(const std::string& input, const std::string& output, OutputForm form, bool triangulate, int verbose) {
    if (verbose) std::fprintf(stderr, "Opening %s for input...\n\n", escape_bytes(input).c_str());
    if (int status = convert_streamed(input, output, form, triangulate, verbose); status >= 0) return status;

    MeshList list;
    if (!yotout_read(input, list)) {
        std::fprintf(stderr, "tessum: nothing converted, \"%s\" left as it was\n", escape_bytes(output).c_str());
        return 1;
    }

    // The DXF writer triangulates each face as it writes it, keeping no
    // triangles; the other forms get the triangulated list.
    if (triangulate && form != OutputForm::dxf) triangulate_faces(list);
    tell_output(output, form, triangulate, verbose);
    bool ok = false;
    switch (form) {
    case OutputForm::text: ok = write_mesh_file(list, output, true); break;
    case OutputForm::binary: ok = write_mesh_file(list, output, false); break;
    case OutputForm::vbl: ok = write_vbl_file(list, output); break;
    case OutputForm::dxf: ok = write_dxf_triangulating_file(list, output); break;
    }
    return ok ? 0 : 1;
}

}  // namespace

}  // namespace tessum
