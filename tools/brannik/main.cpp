/*
 * Hands the command line to run_brannik and returns its result.
 */
#include "converter.h"

int main(int argc, char** argv) { return run_brannik(argc, argv); }
