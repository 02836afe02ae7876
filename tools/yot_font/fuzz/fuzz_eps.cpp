// Fuzz target of the EPS interpreter: the input is a drawing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "epsreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    outline_writer out;
    eps_to_outline(std::string(reinterpret_cast<const char *>(data), size), out);
    return 0;
}
