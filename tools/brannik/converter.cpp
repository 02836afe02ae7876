#include "converter.h"

#include "channel.h"
#include "drawing.h"
#include "scriptwriter.h"
#include "state.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace brannik {
namespace {

void set_input_name(const char* name)
{
    Converter& c = cv();
    c.input_name = name;
    if (c.input_name.find(".dxf") == std::string::npos)
        c.input_name += ".dxf";
}

void print_help(const char* program)
{
    std::fprintf(stderr, "     \n");
    std::fprintf(stderr, "%s %s \n", program, kConverterTitle);
    std::fprintf(stderr, "  DXF drawings (R12 ASCII) to Praxtel scripts.\n");
    std::fprintf(stderr, "  -i drawing[.dxf] -o script[.prx]|socket:PORT -n normals -v verbose\n\n\n");
}

} // namespace
} // namespace brannik

bool convert_file(std::FILE* in)
{
    using namespace brannik;
    Converter& c = cv();
    const std::string shown_name = script_safe(c.input_name);
    script_printf("printdxferror( \"%s\" );\n", kConverterTitle);
    script_printf("degree(T);\n");
    const int dxf = convert_drawing(in);
    if (dxf)
        write_drawing_end();
    script_printf("printdxferror( \"Done with converting %s\" );\n", shown_name.c_str());
    if (c.skipped_2d_lines != 0) {
        if (c.verbose)
            std::fprintf(stderr, "%d 2Dlines are not used\n", c.skipped_2d_lines);
        script_printf("printdxferror( \"%d 2Dlines are not used\" );\n", c.skipped_2d_lines);
    }
    return dxf && !c.bad_input;
}

int run_brannik(int argc, char** argv)
{
    using namespace brannik;
    // The settings that the options set live in the converter state, so it
    // starts before they are read.
    init_converter();
    normal_mode(0);

    Converter& c = cv();
    // Whatever way the run ends, a script file it did not commit is dropped and
    // the previous file of that name stays.
    struct DropUncommitted {
        ~DropUncommitted() { discard_script_output(); }
    } drop_uncommitted;
    optind = 1;
    int opt;
    while ((opt = getopt(argc, argv, "i:o:nvhptQq:s:")) != -1) {
        switch (opt) {
        case 'i':
            set_input_name(optarg);
            break;
        case 'o':
            if (open_script_output(optarg) != 0) {
                std::fprintf(stderr, "brannik: cannot create %s\n", script_output_name().c_str());
                return 1;
            }
            break;
        case 'n':
            normal_mode(1);
            c.normals = true;
            break;
        case 'v':
            c.verbose = true;
            break;
        case 'h':
            print_help("brannik");
            return 255;
        case 'p':
            c.block_faces = true;
            break;
        default:   // -t, -Q, -q and -s are accepted and have no effect
            break;
        }
    }

    std::FILE* in = std::fopen(c.input_name.c_str(), "r");
    if (!in) {
        std::fprintf(stderr, "Can't open %s\n", c.input_name.c_str());
        return 1;
    }

    const bool converted = convert_file(in);
    std::fclose(in);

    if (close_script_output() != 0) {
        std::fprintf(stderr, "brannik: the script could not be written completely to %s\n",
                     script_output_name().c_str());
        return 1;
    }
    // A drawing that is not DXF still gets its script: the warnings in it
    // tell the script's reader what happened.
    if (!converted && !c.not_dxf)
        return 2;
    if (const int err = commit_script_output(); err != 0) {
        std::fprintf(stderr, "brannik: cannot replace %s: %s\n", script_output_name().c_str(),
                     std::strerror(err));
        return 1;
    }
    return converted ? 0 : 2;
}
