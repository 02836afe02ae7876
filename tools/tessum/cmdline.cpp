#include "cmdline.h"

#include "facewriters.h"
#include "meshfile.h"
#include "outfile.h"
#include "triangulate.h"

#include <cstdio>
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
                     output.c_str(), input.c_str());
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

int convert(const std::string& input, const std::string& output, OutputForm form, bool triangulate, int verbose) {
    if (verbose) std::fprintf(stderr, "Opening %s for input...\n\n", input.c_str());
    MeshList list;
    if (!yotout_read(input, list)) {
        std::fprintf(stderr, "tessum: nothing converted, \"%s\" left as it was\n", output.c_str());
        return 1;
    }

    if (triangulate) {
        if (verbose) std::fputs("Triangulating faces...\n\n", stderr);
        // The DXF writer triangulates each face as it writes it, keeping no
        // triangles; the other forms get the triangulated list.
        if (form != OutputForm::dxf) triangulate_faces(list);
    }

    if (verbose) std::fprintf(stderr, "Opening %s for output, ", output.c_str());
    bool ok = false;
    switch (form) {
    case OutputForm::text:
        if (verbose) std::fputs("and writing as yot-output-ascii file\n", stderr);
        ok = write_mesh_file(list, output, true);
        break;
    case OutputForm::binary:
        if (verbose) std::fputs("and writing as yot-output-binary file\n", stderr);
        ok = write_mesh_file(list, output, false);
        break;
    case OutputForm::vbl:
        if (verbose) std::fputs("and writing as vbl file\n", stderr);
        ok = write_vbl_file(list, output);
        break;
    case OutputForm::dxf:
        if (verbose) std::fputs("and writing as dxf file\n", stderr);
        ok = write_dxf_triangulating_file(list, output);
        break;
    }
    return ok ? 0 : 1;
}

}  // namespace

}  // namespace tessum
