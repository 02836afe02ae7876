/*
 * Keeps a fixed table from names to widgets, so that a widget fetched from the Mrm hierarchy is
 * created once and found again by name. enter_widget_name and widget_name_slot start at the same
 * hash and step through the slots in the same order; both must change together. Widgets get in
 * through fetch_widget, or through the callback hash_enter_widget, and leave only when the whole
 * table is cleared.
 */
#include "x/widgetnames.h"

#include <Mrm/MrmPublic.h>

#include <cstring>
#include <string>

#include "x/appmsg.h"
#include "x/literals.h"
#include "x/xapp.h"

namespace {

struct widget_name_slot_t {
    bool taken = false;
    std::string name;
    Widget widget = nullptr;
};

widget_name_slot_t (&widget_name_table())[WIDGET_NAME_SLOTS]
{
    static widget_name_slot_t t[WIDGET_NAME_SLOTS];
    return t;
}

int first_free_slot()
{
    for (int i = 0; i < WIDGET_NAME_SLOTS; i++)
        if (!widget_name_table()[i].taken)
            return i;
    return -1;
}

// Consecutive taken slots from `from` up to slot 500; the slot of name, -1
// at a free slot, -2 when the probe ran past slot 500.
int probe(const char *name, int from)
{
    for (int i = from; i < WIDGET_NAME_SLOTS; i++) {
        if (!widget_name_table()[i].taken)
            return -1;
        if (widget_name_table()[i].name == name)
            return i;
    }
    return -2;
}

} // namespace

int widget_name_hash(const char *name, int size)
{
    // The whole name counts (names are not cut); only the low 15 bits of the
    // sum survive, so pairs from the sixteenth on add nothing.
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    // For "ab" the one pair is 0x6261, or 25185, which with size 100 gives slot 85. For "abc" the
    // odd last byte 0x63 is folded in: 0x6202, or 25090, gives 90.
    size_t n = strlen(name);
    unsigned h = 0;
    for (size_t i = 0; i < n / 2 && i < 16; i++) {
        unsigned w = s[2 * i] | (unsigned(s[2 * i + 1]) << 8);
        h ^= w << i;
    }
    if (n % 2 == 1)
        h ^= s[n - 1];
    return int((h & 0x7FFF) % unsigned(size));
}

int enter_widget_name(const char *name, Widget widget)
{
    // Does not look for the name first; callers do so, since a second entry would stay hidden
    // behind the first.
    int i = widget_name_hash(name, WIDGET_NAME_HASH_SIZE);
    while (widget_name_table()[i].taken && i < WIDGET_NAME_SLOTS - 1)
        i++;
    // The search stops at the last slot. If that is taken, the first free slot from the start is
    // used, and 0 is returned only when the table is full.
    if (widget_name_table()[i].taken)
        i = first_free_slot();
    if (i < 0)
        return 0;
    widget_name_table()[i].taken = true;
    widget_name_table()[i].name = name;
    widget_name_table()[i].widget = widget;
    return 1;
}

int widget_name_slot(const char *name)
{
    // A free slot on the way proves the name absent, because single entries are never removed.
    // Only a probe that ran off the end goes on from slot 0, where enter_widget_name puts such
    // names behind an unbroken run of taken slots.
    int i = probe(name, widget_name_hash(name, WIDGET_NAME_HASH_SIZE));
    if (i == -2)
        i = probe(name, 0);
    return i >= 0 ? i : -1;
}

int lookup_widget_name(const char *name, Widget *out_widget)
{
    int i = widget_name_slot(name);
    if (i < 0)
        return 0;
    if (out_widget != nullptr)
        *out_widget = widget_name_table()[i].widget;
    return 1;
}

void clear_widget_names()
{
    // Forgets the widgets without destroying them.
    for (auto &slot : widget_name_table())
        slot = widget_name_slot_t{};
}

void hash_enter_widget(Widget widget, XtPointer client_data, XtPointer)
{
    const char *id = static_cast<const char *>(client_data);
    if (id == nullptr)
        return;
    Widget known = nullptr;
    if (!lookup_widget_name(id, &known)) {
        enter_widget_name(id, widget);
        return;
    }
    // The first widget keeps the id; entering the same one again is silent.
    if (known != widget)
        app_message("hash_enter_widget", "id \"%s\" already entered for other widget\n", id);
}

Widget fetch_widget(const char *name, int *out_new)
{
    Widget w = nullptr;
    if (lookup_widget_name(name, &w)) {
        if (out_new != nullptr)
            *out_new = 0;
        // Bring an open panel to the front; only a realised parent has a
        // window to raise.
        Widget parent = w != nullptr ? XtParent(w) : nullptr;
        if (w != nullptr && XtIsManaged(w) && parent != nullptr && XtIsRealized(parent)) {
            XWindowChanges changes{};
            changes.stack_mode = Above;
            XConfigureWindow(XtDisplay(parent), XtWindow(parent), CWStackMode, &changes);
        }
        return w;
    }
    MrmType cls = 0;
    // A newly fetched widget is not managed yet; that is left to the caller. A failed fetch is not
    // entered, so the next call tries again.
    Cardinal status = MrmFetchWidget(app().app_hierarchy, const_cast<char *>(name), app().app_shell, &w, &cls);
    if (status != MrmSUCCESS || w == nullptr) {
        report_mrm_error("MrmFetchWidget", int(status), name);
        return nullptr;
    }
    if (out_new != nullptr)
        *out_new = 1;
    enter_widget_name(name, w);
    return w;
}

Widget fetch_and_manage_widget(const char *name)
{
    Widget w = fetch_widget(name, nullptr);
    if (w != nullptr)
        XtManageChild(w);
    return w;
}

void unmanage_fetched_widget(const char *name)
{
    // Only looks the name up: hiding a panel that was never fetched must not create it.
    Widget w = nullptr;
    if (lookup_widget_name(name, &w) && w != nullptr)
        XtUnmanageChild(w);
}
