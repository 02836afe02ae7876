#include "commands/animationcommand.h"

// Placeholder until the animation commands are built.
void ask_fix_frame(nurbs *, int) {}
