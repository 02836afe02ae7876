#include "x/literals.h"

#include <Mrm/MrmPublic.h>

#include <cstdio>
#include <map>
#include <string>

#include "x/appmsg.h"
#include "x/xapp.h"

void report_mrm_error(const char *routine, int status, const char *name)
{
    const char *what = nullptr;
    switch (status) {
    case MrmFAILURE:
        what = "Failed";
        break;
    case MrmNOT_FOUND:
        what = "Not Found";
        break;
    case MrmBAD_HIERARCHY:
        what = "Bad Hierarchy";
        break;
    default:
        return;
    }
    fprintf(stderr, "MrmError in \"%s\" : %s : \"%s\"\n", routine, what, name);
}

void fetch_color_literal(Pixel *out, const char *name)
{
    // The root colour map is read after the colours are fetched at start-up;
    // until then the screen's default map (the same map) stands for it.
    Colormap cmap = app().root_colormap;
    if (cmap == 0 && app().app_display != nullptr)
        cmap = DefaultColormap(app().app_display, DefaultScreen(app().app_display));
    Pixel pixel = *out;
    Cardinal status = MrmFetchColorLiteral(app().app_hierarchy, const_cast<char *>(name),
                                           app().app_display, cmap, &pixel);
    if (status == MrmSUCCESS)
        *out = pixel;
    report_mrm_error("MrmFetchColorLiteral", int(status), name);
}

const char *get_string_literal(const char *name)
{
    // Mrm hands out a fresh copy on each fetch; the program keeps one copy
    // per name for its whole run.
    static std::map<std::string, std::string> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second.c_str();

    XtPointer value = nullptr;
    MrmCode type = 0;
    Cardinal status = MrmFetchLiteral(app().app_hierarchy, const_cast<char *>(name), app().app_display,
                                      &value, &type);
    const char *result = nullptr;
    // This Mrm refuses a literal of another kind with MrmWRONG_TYPE instead
    // of handing it out; both mean the literal is not a text.
    if ((status == MrmSUCCESS && value != nullptr) || status == MrmWRONG_TYPE) {
        if (status == MrmWRONG_TYPE || type != MrmRtypeChar8) {
            app_message("get_string_literal", "not a string %d != %d\n", int(type),
                        MrmRtypeChar8);
        } else {
            result = cache.emplace(name, static_cast<const char *>(value)).first->second.c_str();
            XtFree(static_cast<char *>(value));
        }
    }
    report_mrm_error("MrmFetchLiteral", int(status), name);
    return result;
}

void get_xcolor_literal(Pixel *pixel, XColor *color, const char *name)
{
    Pixel p = *pixel;
    fetch_color_literal(&p, name);
    *pixel = p;
    color->pixel = p;
    Display *d = app().app_display;
    if (d == nullptr)
        return;
    Colormap cmap = app().root_colormap;
    if (cmap == 0)
        cmap = DefaultColormap(d, DefaultScreen(d));
    // The connection's error handler reports a bad colour and goes on;
    // a pixel outside the map's size is refused before it reaches X.
    Visual *visual = DefaultVisual(d, DefaultScreen(d));
    if (visual->c_class != TrueColor && p >= Pixel(visual->map_entries)) {
        app_message("get_xcolor_literal", "BadColor \"%s\" col %lu\n", name, (unsigned long)p);
        return;
    }
    XQueryColor(d, cmap, color);
}
