#include "x/appmsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

refusal_hook &hook()
{
    static refusal_hook h = nullptr;
    return h;
}

accepted_hook &accepted()
{
    static accepted_hook h = nullptr;
    return h;
}

} // namespace

void app_message(const char *name, const char *format, ...)
{
    printf("%s : ", name);
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    fflush(stdout);
}

void refusal_message(const char *name, const char *format, ...)
{
    // Long enough for every reason the program gives; a longer one is cut
    // on the info line only, standard output gets it whole.
    static char reason[256];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    printf("%s : ", name);
    vprintf(format, ap);
    fflush(stdout);
    vsnprintf(reason, sizeof reason, format, copy);
    va_end(copy);
    va_end(ap);
    const size_t n = strlen(reason);
    if (n > 0 && reason[n - 1] == '\n')
        reason[n - 1] = '\0';
    if (hook() != nullptr)
        hook()(reason);
}

void set_refusal_hook(refusal_hook h)
{
    hook() = h;
}

void action_accepted()
{
    if (accepted() != nullptr)
        accepted()();
}

void set_accepted_hook(accepted_hook h)
{
    accepted() = h;
}
