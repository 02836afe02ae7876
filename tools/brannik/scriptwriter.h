// The piece of the general script-writer library that the converter uses:
// the normal flag that decides whether meshes carry vertex normals.
#pragma once

// Sets the normal flag to 'T' when `flag` is non-zero, else 'F'.
void normal_mode(int flag);

// The normal flag, 'T' or 'F'.
char normal_flag();
