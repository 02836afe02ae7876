// libFuzzer target: the group reader, the entity parser and the converters
// run on arbitrary bytes as a drawing; then every POLYLINE of the bytes goes
// through the polyline converter, and with one mode bit the bytes are read as
// a colour map file. The script goes to /dev/null.
#include "channel.h"
#include "converter.h"
#include "dxfreader.h"
#include "polyline.h"
#include "scriptwriter.h"
#include "state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The polyline converter is not reached by the conversion pass: it is run on
// each POLYLINE with the state the pass left (layers, settings).
void convert_every_polyline(std::FILE* in)
{
    using namespace brannik;
    Converter& c = cv();
    rewind_reader(in);
    c.section = kEntities;
    int32_t code;
    int polylines = 0;
    while ((code = read_group(in)) >= 0 && polylines < 64) {
        if (code == 0 && value_is("POLYLINE")) {
            ++polylines;
            convert_polyline(in);
        }
    }
}

// The map file is an unlinked temporary file, read through its descriptor's
// name, so that nothing stays behind in /tmp.
int map_file()
{
    char name[] = "/tmp/brannik-fuzz-map-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

void read_as_map_file(const uint8_t* data, size_t size)
{
    static const int fd = map_file();
    if (fd < 0)
        return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return;
    read_mapentries(path);
    find_mapentry(0.5f, 0.5f, 0.5f);
    read_mapentries(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    if (size == 0)
        return 0;
    // The first byte chooses plain or scrambled output, the normals, and
    // whether the bytes are also read as a map file.
    const uint8_t mode = data[0];
    if (mode & 4)
        read_as_map_file(data + 1, size - 1);
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "r");
    if (!in)
        return 0;
    if (mode & 1)
        setenv("PLAIN_PRAXTEL", "", 1);
    else
        unsetenv("PLAIN_PRAXTEL");
    brannik::init_converter();
    reset_script_channel();
    attach_script_stream(sink);
    normal_mode(mode & 2);
    brannik::cv().normals = mode & 2;
    brannik::cv().input_name = "fuzz.dxf";
    convert_file(in);
    convert_every_polyline(in);
    std::fclose(in);
    return 0;
}
