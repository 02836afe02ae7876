#include "converter.h"

#include "base/escapebytes.h"
#include "channel.h"
#include "drawing.h"
#include "scriptwriter.h"
#include "state.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cerrno>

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

namespace brannik {
namespace {

// A drawing that cannot be read twice (a pipe, a FIFO, a terminal) is read
// once into an anonymous temporary file, which the second pass rewinds.
std::FILE* seekable_copy(std::FILE* in, const std::string& name)
{
    std::FILE* copy = std::tmpfile();
    if (!copy) {
        std::fprintf(stderr, "brannik: cannot keep a copy of %s: %s\n", escape_bytes(name).c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    std::vector<char> buffer(1 << 16);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, copy) != n) {
            std::fprintf(stderr, "brannik: cannot keep a copy of %s: %s\n", escape_bytes(name).c_str(),
                         std::strerror(errno));
            std::fclose(copy);
            return nullptr;
        }
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "brannik: cannot read %s: %s\n", escape_bytes(name).c_str(), std::strerror(errno));
        std::fclose(copy);
        return nullptr;
    }
    std::rewind(copy);
    return copy;
}

// Opens the drawing; null (with the message) when it cannot be read or is
// the very file that the script is to replace.
std::FILE* open_drawing(const std::string& name)
{
    std::FILE* in = std::fopen(name.c_str(), "r");
    struct stat st;
    if (in && (::fstat(::fileno(in), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(in);
        in = nullptr;
    }
    if (!in) {
        std::fprintf(stderr, "Can't open %s\n", escape_bytes(name).c_str());
        return nullptr;
    }
    const std::string target = script_output_target();
    struct stat out;
    if (S_ISREG(st.st_mode) && !target.empty() && ::stat(target.c_str(), &out) == 0 && out.st_dev == st.st_dev &&
        out.st_ino == st.st_ino) {
        std::fprintf(stderr, "brannik: %s is the drawing itself; the script is not written\n",
                     escape_bytes(script_output_name()).c_str());
        std::fclose(in);
        return nullptr;
    }
    if (S_ISREG(st.st_mode))
        return in;
    std::FILE* copy = seekable_copy(in, name);
    std::fclose(in);
    return copy;
}

int run_conversion(int argc, char** argv)
{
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
                std::fprintf(stderr, "brannik: cannot create %s: %s\n", escape_bytes(script_output_name()).c_str(),
                             std::strerror(errno));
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

    std::FILE* in = open_drawing(c.input_name);
    if (!in)
        return 1;

    const bool converted = convert_file(in);
    std::fclose(in);

    if (close_script_output() != 0) {
        std::fprintf(stderr, "brannik: the script could not be written completely to %s\n",
                     escape_bytes(script_output_name()).c_str());
        return 1;
    }
    // A drawing that is not DXF still gets its script: the warnings in it
    // tell the script's reader what happened.
    if (!converted && !c.not_dxf)
        return 2;
    if (const int err = commit_script_output(); err != 0) {
        std::fprintf(stderr, "brannik: cannot replace %s: %s\n", escape_bytes(script_output_name()).c_str(),
                     std::strerror(err));
        return 1;
    }
    return converted ? 0 : 2;
}

} // namespace
} // namespace brannik

int run_brannik(int argc, char** argv)
{
    try {
        return brannik::run_conversion(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // The unwinding has dropped the uncommitted script file.
    std::fprintf(stderr, "brannik: cannot allocate memory; no script is written\n");
    return 1;
}
