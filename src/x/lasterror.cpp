/*
 * Holds one error number until overwritten or cleared; reading keeps it.
 */
#include "x/lasterror.h"

namespace {

int32_t &word()
{
    // Shared by all threads, without locking.
    static int32_t w = 0;
    return w;
}

} // namespace

void set_last_error(int32_t code)
{
    word() = code;
}

int32_t last_error()
{
    return word();
}

void clear_last_error()
{
    word() = 0;
}
