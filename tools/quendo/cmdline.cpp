/*
 * Turns argv into frame settings and a command, and reports on standard error what it cannot use.
 * The numeric options only pick a target field in the switch; one shared step after it converts
 * their text through parse_frame_number. Errors that spoil the run set a flag instead of
 * returning, so one run can report several before the status goes back. Parsing moves getopt's
 * global optind, so a second parse in the same process must reset it first.
 */
#include "cmdline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace quendo {

namespace {

constexpr std::string_view kHashLine =
    "#######################################################################\n";

// Each piece carries its own line breaks, so an entry may hold part of a line or several.
constexpr std::string_view kUsage[] = {
    "#############################USAGE#####################################\n",
    "usage: quendo -s startframe -e endframe -c \"unix command\" [-S shiftframe] [-R]\n\n",
    "The unix command may contain a number of ?'s (more than 1) \nat the place of the normal "
    "frame numbers\n\n",
    "The unix command may contain a number of #'s (more than 1) \nat the place of the shifted "
    "frame numbers\n",
    "-S amount: will shift the frame numbers of ### with the given amount\n",
    "-R : will reverse the order of ### \n",
    kHashLine,
    "\nExample:\nquendo -s 1 -e 4 -c \"mv oldname????.tif newname???.tif\"\n",
    "\nthis results in:\n",
    "mv oldname0001.tif newname001.tif\n",
    "mv oldname0002.tif newname002.tif\n",
    "mv oldname0003.tif newname003.tif\n",
    "mv oldname0004.tif newname004.tif\n",
    kHashLine,
    "\nExample 2:\nquendo -s 1 -e 4 -S 20 -c \"mv oldname????.tif newname#####.tif\"\n",
    "\nthis results in:\n",
    "mv oldname0001.tif newname00021.tif\n",
    "mv oldname0002.tif newname00022.tif\n",
    "mv oldname0003.tif newname00023.tif\n",
    "mv oldname0004.tif newname00024.tif\n",
    kHashLine,
    "\nExample 3:\nquendo -s 0 -e 5 -S 6 -R -c \"ln -s name????.tif name#####.tif\"\n",
    "\nthis results in a looping animation from 0-11:\n",
    "ln -s name0000.tif name0011.tif\n",
    "ln -s name0001.tif name0010.tif\n",
    "ln -s name0002.tif name0009.tif\n",
    "ln -s name0003.tif name0008.tif\n",
    "ln -s name0004.tif name0007.tif\n",
    "ln -s name0005.tif name0006.tif\n",
    kHashLine,
    "\nTip: use the unix command echo to test the result first, e.g.\nquendo -s 1 -e 4 -S 20 -c "
    "\"echo oldname????.tif newname###.tif\"\n",
};

}  // namespace

bool parse_frame_number(const char *text, int32_t &value, std::string &why)
{
    // strtol sets errno on overflow but does not clear it on success; a leftover ERANGE would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // No digits at all (\"\" or \"abc\") leaves end at text; \"12x\" stops at the x. Leading
    // blanks and a plus sign pass.
    if (end == text || *end != '\0') {
        why = "is not a whole number";
        return false;
    }
    // With a 64-bit long, 3000000000 converts without ERANGE and only the comparison rejects it.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        why = "is out of range (-2147483648 to 2147483647)";
        return false;
    }
    // Written only after both checks, so a failed parse leaves the caller's value as it was.
    value = static_cast<int32_t>(v);
    return true;
}

void show_usage(FILE *out)
{
    for (std::string_view line : kUsage)
        std::fwrite(line.data(), 1, line.size(), out);
}

int parse_command_line(int argc, char **argv, CommandLine &cl)
{
    bool bad = false;
    int opt;
    while ((opt = getopt(argc, argv, "s:e:S:c:Rh")) != -1) {
        // Starts null for every option, so those without a number skip the conversion below.
        int32_t *number = nullptr;
        switch (opt) {
        case 's': number = &cl.frames.start; break;
        case 'e': number = &cl.frames.end; break;
        case 'S': number = &cl.frames.shift; break;
        case 'R': cl.frames.reverse = true; break;
        case 'c': cl.command = optarg; break;
        case 'h': show_usage(stdout); break;
        default:
            std::fprintf(stderr, "Unknown argument [%c]...\n", opt);
            // An option that takes a value but came without one leaves the
            // range or the command undefined; an unknown letter is only skipped.
            if (optopt != 0 && std::strchr("seSc", optopt) != nullptr) {
                // getopt returns '?' for an unknown letter and for a missing value alike; optopt
                // tells them apart. It is tested for 0 first because strchr would also match the
                // terminating null.
                std::fprintf(stderr, "quendo: option -%c needs a value\n", optopt);
                bad = true;
            }
            break;
        }
        if (number != nullptr) {
            std::string why;
            if (!parse_frame_number(optarg, *number, why)) {
                std::fprintf(stderr, "quendo: -%c '%s' %s\n", opt, optarg, why.c_str());
                bad = true;
            }
        }
    }
    // An unquoted -c mv a b takes only mv as the command; a and b end up here.
    for (int i = optind; i < argc; ++i) {
        std::fprintf(stderr,
                     "quendo: unexpected argument '%s' (the command goes after -c, in quotes)\n",
                     argv[i]);
        bad = true;
    }
    return bad ? kBadCommandLine : 0;
}

}  // namespace quendo
