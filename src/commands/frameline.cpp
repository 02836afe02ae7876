/*
 * Turns a stream into frame numbers in two steps: a bounded line read, then a parse of the line's
 * leading decimal number.
 */
#include "commands/frameline.h"

#include <cerrno>
#include <cstdlib>

frame_line read_frame_line(FILE *in, char *buf)
{
    buf[0] = '\0';
    if (in == nullptr)
        return frame_line::end_of_input;
    int n = 0;
    bool too_long = false;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) {
            buf[n] = '\0';
            // A last line without its newline still counts as a line.
            if (n == 0 && !too_long)
                return frame_line::end_of_input;
            break;
        }
        if (c == '\n')
            break;
        if (n < FRAME_LINE_SIZE)
            buf[n++] = char(c);
        else
            too_long = true;
    }
    buf[n] = '\0';
    return too_long ? frame_line::too_long : frame_line::ok;
}

int32_t parse_frame_number(const char *line, int32_t *frame)
{
    if (line == nullptr)
        return 0;
    char *end = nullptr;
    // strtol never clears errno, so an old ERANGE would refuse a good number.
    errno = 0;
    const long n = std::strtol(line, &end, 10);
    // "12abc" gives 12; "abc" leaves end at line and is refused.
    if (end == line || errno == ERANGE || n > FRAME_NUMBER_LIMIT || n < -FRAME_NUMBER_LIMIT)
        return 0;
    *frame = int32_t(n);
    return 1;
}
