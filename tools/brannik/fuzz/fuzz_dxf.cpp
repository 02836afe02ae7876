// libFuzzer target: the group reader, the entity parser and the converters
// run on arbitrary bytes as a drawing; the script goes to /dev/null.
#include "channel.h"
#include "converter.h"
#include "scriptwriter.h"
#include "state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    if (size == 0)
        return 0;
    // The first byte chooses plain or scrambled output and the normals.
    const uint8_t mode = data[0];
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "r");
    if (!in)
        return 0;
    if (mode & 1)
        setenv("PLAIN_PRAXTEL", "", 1);
    else
        unsetenv("PLAIN_PRAXTEL");
    brannik::reset_converter();
    reset_script_channel();
    attach_script_stream(sink);
    normal_mode(mode & 2);
    brannik::cv().input_name = "fuzz.dxf";
    convert_file(in);
    std::fclose(in);
    return 0;
}
