// quendo: runs a shell command once for every frame number of a range, with
// the frame number substituted into the command.
#include <cstdio>

#include "cmdline.h"
#include "frameloop.h"
#include "framerun.h"

int main(int argc, char **argv)
{
    quendo::CommandLine cl;
    if (int status = quendo::parse_command_line(argc, argv, cl); status != 0)
        return status;
    if (!cl.command) {
        quendo::show_usage(stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::perror("quendo: cannot write the usage text");
            return 1;
        }
        return 0;
    }
    std::vector<std::string> words = quendo::split_words(*cl.command);
    if (std::string why = quendo::check_command_limits(words, cl.frames); !why.empty()) {
        std::fprintf(stderr, "quendo: %s\n", why.c_str());
        return quendo::kBadCommandLine;
    }
    return quendo::run_frames(*cl.command, words, cl.frames);
}
