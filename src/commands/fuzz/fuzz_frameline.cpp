// libFuzzer target of the frame lines read from standard input: any bytes
// as the input stream, read line by line to its end as the step mode does,
// each line taken as a frame number as "go to a frame" does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/frameline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (in == nullptr)
        return 0;
    char buf[FRAME_LINE_SIZE + 1];
    // Every line ends the wait of one frame; a stream that would not end
    // would hang the step mode.
    for (size_t lines = 0; lines <= size; lines++) {
        const frame_line got = read_frame_line(in, buf);
        if (got == frame_line::end_of_input)
            break;
        if (strlen(buf) > FRAME_LINE_SIZE)
            abort();
        int32_t frame = 0;
        if (parse_frame_number(buf, &frame) && (frame > FRAME_NUMBER_LIMIT || frame < -FRAME_NUMBER_LIMIT))
            abort();
        if (lines == size)
            abort(); // more lines than bytes: the reader did not advance
    }
    fclose(in);
    return 0;
}
