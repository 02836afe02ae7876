#include "x/appmsg.h"

#include <cstdarg>
#include <cstdio>

void app_message(const char *name, const char *format, ...)
{
    printf("%s : ", name);
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    fflush(stdout);
}
