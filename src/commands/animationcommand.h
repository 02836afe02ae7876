// The animation commands: key shapes fixed at frames, the time curve,
// playback and stepping.
#pragma once

struct nurbs;

// Remembers a shape to be fixed as an animation key and asks for its frame;
// from_file: the shape came from a file and this module holds its reference.
void ask_fix_frame(nurbs *shape, int from_file);
