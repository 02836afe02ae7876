#include "drawing.h"

#include "channel.h"
#include "state.h"

#include <string>

namespace brannik {

void write_not_dxf_warning()
{
    std::fprintf(stderr, "WARNING !!!!!!! This is not a standard DXF file\n");
    for (int i = 0; i < 2; ++i) {
        script_printf("printdxferror( \"WARNING !!! This is not a standard DXF file\");");
        script_printf("printdxferror( \"WARNING !!! THIS IS NOT A STANDARD DXF FILE\");");
    }
    script_printf("sleep( 1 );");
}

int convert_drawing(std::FILE* in)
{
    char code[64] = "", value[64] = "";
    if (!std::fgets(code, sizeof code, in) || !std::fgets(value, sizeof value, in) ||
        std::string(value) != "SECTION\n") {
        write_not_dxf_warning();
        return 0;
    }
    return 1;
}

void write_drawing_end() {}

} // namespace brannik
