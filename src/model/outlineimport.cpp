#include "model/outlineimport.h"

// Placeholders until the outline import is built.
nurbs *text_outline(const char *, const char *) { return nullptr; }
nurbs *eps_outline(const char *) { return nullptr; }
