/*
 * Hands the command line to kurvo_main, whose result becomes the exit status.
 */
#include "startup.h"

int main(int argc, char **argv)
{
    return kurvo_main(argc, argv);
}
