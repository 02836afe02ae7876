// The outlines of a simple EPS drawing.
//
// A small PostScript interpreter that follows only what builds and paints
// paths: moveto, lineto, curveto, closepath and their relative forms,
// arc and arcn (as cubic pieces of at most 90 degrees), newpath, rectfill and rectstroke, gsave and grestore (and save/restore),
// the current transformation through translate, scale, rotate and concat,
// the painting operators stroke, fill and eofill, and enough of the stack,
// arithmetic and def to run the abbreviations a drawing program defines in
// its prolog ("/m {moveto} bind def"). Every path that is painted becomes
// sub-paths of the outline, once even when it is painted twice. Loops,
// conditionals, text and images are not interpreted.
//
// Coordinates: the drawing is centred on the middle of its %%BoundingBox
// (%%HiResBoundingBox when given) and scaled so that the longer side of the
// box is one unit, like an em of text; a drawing without a usable bounding
// box keeps its own origin, with 72 points to the unit.
#pragma once

#include <string>

#include "outlinewriter.h"

struct eps_report {
    long painted_segments = 0;
    bool bounding_box = false;
    // The PostScript (section) begins with "%!", as every PostScript file
    // does; a file without it is no drawing at all.
    bool postscript = false;
    std::string error;  // empty when the whole drawing was interpreted
};

// Interprets the drawing (plain PostScript or the binary EPS form with its
// PostScript section) and writes its outlines. What was painted before an
// error is written too; the error is reported in the result.
eps_report eps_to_outline(const std::string &data, outline_writer &out);
