/*
 * Computes how high each strip must be from the geometry its children already have, and sets that
 * height when it differs. keep_strips_fitted puts the strips into one static list, hooks
 * window_changed to the window and fits them at once; later resize and map events run fit_all over
 * the same list. fit_slot works apart from that path, on the sizes children ask for, so a slot has
 * to be fitted before the strip around it is measured.
 */
#include "x/stripfit.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <vector>

namespace {

struct fitted_strips {
    std::vector<Widget> strips;
};

fitted_strips &state()
{
    static fitted_strips s;
    return s;
}

void fit_all()
{
    // A strip fitted may move the strips below it (a form lays them out
    // again), never their widths: one pass fits them all.
    for (Widget strip : state().strips)
        fit_strip(strip);
}

void window_changed(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event->type == ConfigureNotify || event->type == MapNotify)
        fit_all();
}

} // namespace

int strip_needed_height(Widget strip)
{
    if (strip == nullptr || !XtIsComposite(strip))
        return 0;
    Dimension margin = 0;
    XtVaGetValues(strip, XmNmarginHeight, &margin, nullptr);
    int bottom = 0;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(strip, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++) {
        Widget c = children[i];
        if (!XtIsManaged(c))
            continue;
        Position y = 0;
        Dimension height = 0, border = 0;
        XtVaGetValues(c, XmNy, &y, XmNheight, &height, XmNborderWidth, &border, nullptr);
        // The border is drawn outside the height, above and below: y 3, height 28 and border 1 end
        // at 33.
        bottom = std::max(bottom, int(y) + int(height) + 2 * int(border));
    }
    // With margin 3 a lowest edge at 63 gives 66. Without a managed child the result is 7, and
    // with margin 0 still 1, as X refuses a window of height 0.
    return std::max(bottom + int(margin), 2 * int(margin) + 1);
}

void fit_slot(Widget slot)
{
    if (slot == nullptr || !XtIsComposite(slot))
        return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(slot, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    int width = 0, height = 0;
    for (Cardinal i = 0; i < count; i++) {
        XtWidgetGeometry asked{};
        // Unmanaged children are asked too, since the panels not shown now must also fit later.
        XtQueryGeometry(children[i], nullptr, &asked);
        width = std::max(width, int(asked.width));
        height = std::max(height, int(asked.height));
    }
    if (width > 0 && height > 0)
        XtVaSetValues(slot, XmNwidth, Dimension(width), XmNheight, Dimension(height), nullptr);
}

int fit_strip(Widget strip)
{
    const int need = strip_needed_height(strip);
    Dimension height = 0;
    if (strip != nullptr)
        XtVaGetValues(strip, XmNheight, &height, nullptr);
    // An unchanged height is not set again, so a resize that the fitting itself causes comes to
    // rest here.
    if (need <= 0 || need == int(height))
        return 0;
    XtVaSetValues(strip, XmNheight, Dimension(need), nullptr);
    return 1;
}

void keep_strips_fitted(Widget window, const Widget *strips, int count)
{
    if (window == nullptr)
        return;
    fitted_strips &s = state();
    for (int i = 0; i < count; i++)
        if (strips[i] != nullptr && std::find(s.strips.begin(), s.strips.end(), strips[i]) == s.strips.end())
            s.strips.push_back(strips[i]);
    // Xt keeps one registration for the same function and data, so a second call for this window
    // adds strips but no second handler.
    XtAddEventHandler(window, StructureNotifyMask, False, window_changed, nullptr);
    fit_all();
}
