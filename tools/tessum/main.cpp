// tessum: converts polygon-mesh files (text or binary) to mesh files, VBL
// triangle lists or DXF 3D faces.
#include "cmdline.h"

int main(int argc, char** argv) { return tessum::tessum_main(argc, argv); }
