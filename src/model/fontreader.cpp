#include "model/fontreader.h"

// Placeholder until the font reader is built.
nurbs *font_text_to_curves(const char *, const char *) { return nullptr; }
