// Outline curves of a typed text or an EPS drawing, made by the outline
// tool and read back from the file it writes.
#pragma once

struct nurbs;

// The curves of the text in the font (further sub-paths on the Next chain),
// or null when there are none.
nurbs *text_outline(const char *font_name, const char *text);
// The curves of the EPS drawing of that name in the project's library.
nurbs *eps_outline(const char *name);
