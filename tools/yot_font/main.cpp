// yot_font: writes the outline of a text in an outline font, or of the paths
// of an EPS drawing, as an outline file of path codes.
//   yot_font [-n] -f font -t text -o outline-file
//   yot_font [-n] -p drawing.eps -o outline-file
// -n asks for the path codes only (the one form this program writes). The
// options may come in any order; the word after -f, -t, -p and -o is its
// value even when it starts with '-'. Exit status 0 on success, 1 when the
// font or the drawing cannot be read or the outline cannot be written, 2 on
// a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "epsreader.h"
#include "glyphoutline.h"
#include "outlinewriter.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "yot_font: %s\n"
                 "usage: yot_font [-n] -f font -t text -o outline-file\n"
                 "       yot_font [-n] -p drawing.eps -o outline-file\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *font = nullptr, *text = nullptr, *eps = nullptr, *output = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char **slot = nullptr;
        if (std::strcmp(a, "-n") == 0)
            continue;
        if (std::strcmp(a, "-f") == 0)
            slot = &font;
        else if (std::strcmp(a, "-t") == 0)
            slot = &text;
        else if (std::strcmp(a, "-p") == 0)
            slot = &eps;
        else if (std::strcmp(a, "-o") == 0)
            slot = &output;
        else
            return usage((std::string("unknown option ") + a).c_str());
        if (i + 1 >= argc)
            return usage((std::string("no value after ") + a).c_str());
        *slot = argv[++i];
    }
    if (!output)
        return usage("no output file (-o)");
    if (eps && (font || text))
        return usage("-p cannot be combined with -f or -t");
    if (!eps && !(font && text))
        return usage("give -f font and -t text, or -p drawing");

    outline_writer out;
    int status = 0;
    if (eps) {
        std::ifstream in(eps, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "yot_font: cannot open %s: %s\n", eps, std::strerror(errno));
            return 1;
        }
        std::ostringstream data;
        data << in.rdbuf();
        eps_report r = eps_to_outline(data.str(), out);
        if (!r.postscript) {
            // Random bytes mostly read as names the interpreter skips: the
            // header tells a drawing from anything else.
            std::fprintf(stderr, "yot_font: %s: not a PostScript drawing (it does not begin with %%!)\n",
                         eps);
            return 1;
        }
        if (!r.error.empty()) {
            std::fprintf(stderr, "yot_font: %s: %s\n", eps, r.error.c_str());
            status = 1;
        }
    } else {
        std::string path = find_font_file(font);
        if (path.empty()) {
            std::fprintf(stderr, "yot_font: no font file for \"%s\"\n", font);
            return 1;
        }
        std::string error;
        if (!text_outline_of_font(path, text, out, &error)) {
            std::fprintf(stderr, "yot_font: %s\n", error.c_str());
            return 1;
        }
    }
    if (!write_outline_file(output, out.text())) {
        std::fprintf(stderr, "yot_font: cannot write %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    return status;
}
