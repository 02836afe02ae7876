/*
 * Uses stdio alone and flushes, so each line appears at once.
 */
#include "x/errormsg.h"

#include <cstdio>

void print_errormsg(int32_t number)
{
    printf("errormsg: %d\n", number);
    fflush(stdout);
}

int32_t confirm_yes()
{
    return 1;
}
