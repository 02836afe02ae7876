/*
 * Maps and unmaps widget windows by matching names against extended regular expressions, in two
 * ways. map_and_unmap walks a widget tree and acts on each match directly. The registry instead
 * keeps a linked list of named widgets with a present and a previous selection: do_map_and_unmap
 * builds an expression from the option and the text, mw_select marks the entries and drops the
 * shorter of names that end alike, and mw_map touches just the windows whose mark changed. List,
 * option and last expression share one static registry_state.
 */
#include "x/widgetmap.h"

#include <Xm/Xm.h>
#include <regex.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"

// ok is set only after regcomp succeeded, and both regexec and regfree depend on it: a regex_t
// that failed to compile has no defined content to use or free.
struct compiled_regex {
    regex_t re{};
    bool ok = false;
};

void regex_deleter::operator()(compiled_regex *re) const
{
    if (re != nullptr && re->ok)
        regfree(&re->re);
    delete re;
}

regex_ptr compile_regex(const char *text)
{
    regex_ptr re(new (std::nothrow) compiled_regex);
    // REG_NOSUB fits match_regex, which asks only whether there is a match. The expression is not
    // anchored here, so it may match anywhere in a name unless it starts with "^".
    if (re != nullptr)
        re->ok = text != nullptr && regcomp(&re->re, text, REG_EXTENDED | REG_NOSUB) == 0;
    return re;
}

bool regex_ok(const compiled_regex *re)
{
    return re != nullptr && re->ok;
}

int match_regex(const compiled_regex *re, const char *text)
{
    // A rejected expression holds nothing regexec may read.
    return regex_ok(re) && text != nullptr && regexec(&re->re, text, 0, nullptr, 0) == 0 ? 1 : 0;
}

namespace {

// The children array belongs to the widget and is not copied, so fn must not add or destroy
// children of a widget whose loop is still running.
int walk(Widget w, int depth, int (*fn)(Widget, void *), void *data)
{
    trace(DEBUG_DETAIL, "walk_widget_tree", "%d w %lx \"%s\"\n", depth, (unsigned long)w,
          XtName(w));
    if (int r = fn(w, data))
        return r;
    if (XtIsComposite(w)) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
        for (Cardinal i = 0; i < count; i++)
            if (int r = walk(children[i], depth + 1, fn, data))
                return r;
    }
    return 0;
}

struct map_job {
    const compiled_regex *map;
    const compiled_regex *unmap;
};

int map_one(Widget w, void *data)
{
    const auto *job = static_cast<const map_job *>(data);
    // Gadgets draw in their parent's window and have none of their own.
    if (!XtIsWidget(w) || !XtIsRealized(w))
        return 0;
    // The map expression is tried first: a widget that matches both is mapped.
    if (match_regex(job->map, XtName(w)))
        XMapWindow(XtDisplay(w), XtWindow(w));
    else if (match_regex(job->unmap, XtName(w)))
        XUnmapWindow(XtDisplay(w), XtWindow(w));
    return 0;
}

struct name_search {
    const char *name;
    Widget found;
};

int match_name(Widget w, void *data)
{
    auto *search = static_cast<name_search *>(data);
    if (strcmp(XtName(w), search->name) != 0)
        return 0;
    search->found = w;
    return 1;
}

// ---- Registry state -----------------------------------------------------------

void x_window_func(Widget w, int32_t map)
{
    // An unrealised widget has no window yet, and mapping window None would raise an X error.
    if (w == nullptr || !XtIsWidget(w) || !XtIsRealized(w))
        return;
    if (map)
        XMapWindow(XtDisplay(w), XtWindow(w));
    else
        XUnmapWindow(XtDisplay(w), XtWindow(w));
}

// previous starts as "####" so that the first ordinary text differs from it and is not skipped as
// a repeat by do_map_and_unmap.
struct registry_state {
    mw_entry *head = nullptr;
    char option[MAP_OPTION_SIZE] = "";
    char saved_option[MAP_OPTION_SIZE] = "";
    char previous[MAP_EXPRESSION_SIZE] = "####";
    mw_window_func window = x_window_func;
    bool trace = false; // the mapping lines
};

registry_state &reg()
{
    static registry_state s;
    return s;
}

// Bounded copy that always terminates.
void copy_text(char *dst, size_t size, const char *src)
{
    if (src == nullptr)
        src = "";
    // One byte is kept for the terminator: a 64-byte field holds at most 63 characters. memmove
    // allows source and target to overlap.
    const size_t n = strnlen(src, size - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

bool ends_with(const char *name, const char *tail)
{
    const size_t n = strlen(name), t = strlen(tail);
    return n >= t && strcmp(name + n - t, tail) == 0;
}

void destroyed(Widget w, XtPointer, XtPointer)
{
    remove_mw(w);
}

} // namespace

int walk_widget_tree(Widget widget, int (*fn)(Widget, void *), void *data)
{
    return widget != nullptr ? walk(widget, 0, fn, data) : 0;
}

void map_and_unmap(Widget root, const char *map_expression, const char *unmap_expression)
{
    regex_ptr map = compile_regex(map_expression);
    regex_ptr unmap = compile_regex(unmap_expression);
    map_job job{map.get(), unmap.get()};
    walk_widget_tree(root, map_one, &job);
}

Widget find_widget_by_name(Widget root, const char *name)
{
    name_search search{name, nullptr};
    walk_widget_tree(root, match_name, &search);
    return search.found;
}

// ---- Mapping registry -------------------------------------------------------------

mw_entry *mw_registry()
{
    return reg().head;
}

// Only records the entry and leaves the window alone. mw_select later takes state as the previous
// selection, so it should tell whether the window is shown at that time. The name is copied, cut
// to 63 characters; the widget is not owned.
void add_mw(const char *name, Widget widget, int32_t state)
{
    if (name == nullptr || widget == nullptr)
        return;
    auto *e = new (std::nothrow) mw_entry{};
    if (e == nullptr) {
        app_message("add_mw", "cannot allocate\n");
        return;
    }
    copy_text(e->name, sizeof e->name, name);
    e->selected = state != 0;
    e->previously_selected = 0;
    e->saved_states = 0;
    e->widget = widget;
    e->next = reg().head;
    reg().head = e;
}

void remove_mw(Widget widget)
{
    // link points at the pointer that leads to the current entry, so the head needs no special
    // case. The loop goes on after a hit because a widget may be registered more than once.
    mw_entry **link = &reg().head;
    while (*link != nullptr) {
        mw_entry *e = *link;
        if (e->widget == widget) {
            *link = e->next;
            delete e;
        } else {
            link = &e->next;
        }
    }
}

mw_entry *longest_mw_match(const char *name)
{
    const size_t length = strlen(name);
    mw_entry *best = nullptr;
    for (mw_entry *e = reg().head; e != nullptr; e = e->next) {
        // The name asked about ends with itself, so a selected entry finds at least itself. With
        // "col1" and "xcol1" selected, "col1" yields "xcol1" and is dropped, while "xcol1" yields
        // itself. Of equal names the newest entry wins, being first in the list.
        if (!e->selected || !ends_with(e->name, name))
            continue;
        // The first match, then only strictly longer names replace it.
        if (best == nullptr || (strlen(e->name) > length && strlen(e->name) > strlen(best->name)))
            best = e;
    }
    return best;
}

void mw_select(const char *expression)
{
    registry_state &s = reg();
    if (expression == nullptr || s.head == nullptr)
        return;
    regex_ptr re = compile_regex(expression);
    if (!regex_ok(re.get())) {
        // Selecting nothing would hide every panel: the mapping stays.
        app_message("mw_select", "mapexp invalid \"%s\"\n", expression);
        return;
    }
    // The old selection has to be saved before it is overwritten, as mw_map works from the
    // difference between the two.
    for (mw_entry *e = s.head; e != nullptr; e = e->next) {
        e->previously_selected = e->selected;
        e->selected = match_regex(re.get(), e->name) != 0;
    }
    // Decide every entry against the selection as it stood, then deselect.
    std::vector<mw_entry *> shorter;
    for (mw_entry *e = s.head; e != nullptr; e = e->next)
        if (e->selected && longest_mw_match(e->name) != e)
            shorter.push_back(e);
    for (mw_entry *e : shorter) {
        if (s.trace)
            printf("mw_select: \"%s\" not the longest -- unmap\n", e->name);
        e->selected = 0;
    }
    mw_map();
}

// Leaves both marks as they are, so a second call without a new selection repeats the same window
// requests.
void mw_map()
{
    registry_state &s = reg();
    for (mw_entry *e = s.head; e != nullptr; e = e->next) {
        if (e->selected && !e->previously_selected) {
            if (s.trace)
                printf("mw_map map \"%s\"\n", e->name);
            s.window(e->widget, 1);
        } else if (!e->selected && e->previously_selected) {
            if (s.trace)
                printf("mw_map unmap \"%s\"\n", e->name);
            s.window(e->widget, 0);
        }
    }
}

// saved_states is a stack of bits with the latest state lowest: pushing 1 and then 0 makes binary
// 10, and the pops give 0, then 1. It holds 32 levels; a deeper push loses the oldest. A pop
// changes only the marks, so mw_map must follow to show the result.
void save_restore_mw_states(int32_t push)
{
    for (mw_entry *e = reg().head; e != nullptr; e = e->next) {
        if (push) {
            // The doubling is unsigned because a signed overflow would be undefined.
            e->saved_states = int32_t(uint32_t(e->saved_states) * 2u + e->selected);
        } else {
            e->previously_selected = e->selected;
            e->selected = e->saved_states & 1;
            e->saved_states >>= 1;
        }
    }
}

void set_map_option(const char *text)
{
    registry_state &s = reg();
    if (text == nullptr)
        return;
    // Only the exact text "REMAP" restores. One older option is kept: after "a" and "b" it brings
    // back "a", and a second "REMAP" leaves "a" in place.
    if (strncmp(text, "REMAP", MAP_OPTION_SIZE - 2) != 0) {
        copy_text(s.saved_option, sizeof s.saved_option, s.option);
        copy_text(s.option, sizeof s.option, text);
    } else {
        copy_text(s.option, sizeof s.option, s.saved_option);
    }
}

const char *map_option()
{
    return reg().option;
}

const char *previous_map_expression()
{
    return reg().previous;
}

void do_map_and_unmap(int32_t operation, const char *map_text, const char *unmap_text)
{
    registry_state &s = reg();
    if (map_text == nullptr)
        map_text = "";
    trace(DEBUG_TRACE, "do_map_and_unmap",
          "operation %d map_str \"%s\" unmap_str \"%s\" prev_mapregexp \"%s\"\n", operation,
          map_text, unmap_text != nullptr ? unmap_text : "NULL", s.previous);
    char base[MAP_EXPRESSION_SIZE] = "";
    // For "REMAP" the base is the remembered text, which is then combined with the option now in
    // force.
    if (operation == 2)
        copy_text(base, sizeof base, strcmp(map_text, "REMAP") == 0 ? s.previous : map_text);
    else if (operation == 1)
        copy_text(base, sizeof base, map_text);
    // The same text again is skipped, even if the option has changed meanwhile; "REMAP" differs
    // from the remembered text and so gets through.
    if (strncmp(map_text, s.previous, MAP_EXPRESSION_SIZE - 1) != 0) {
        // Option and base are bounded by their buffers.
        std::string expression = "^";
        // Option "ab" and base "col." give "^(ab)*col.", which selects "col1" as well as "abcol1".
        // The longest-name rule then hides "col1", while a plain panel with no "ab" twin stays.
        if (operation == 2 && s.option[0] != '\0')
            expression += std::string("(") + s.option + ")*";
        expression += base;
        trace(DEBUG_TRACE, "do_map_and_unmap", "map_option \"%s\" mapexp1 \"%s\" mapexp2 \"%s\"\n",
              s.option, base, expression.c_str());
        mw_select(expression.c_str());
    }
    // The base is stored without the option, or each "REMAP" would add the prefix once more.
    if (operation == 2)
        copy_text(s.previous, sizeof s.previous, base);
}

// The result is the new state, to be handed back as family_shown at the next call. An option in
// force goes in front of the family's prefix.
int32_t swap_points_menu(int32_t family_shown, const char *family, const char *unmap_text)
{
    if (family_shown) {
        do_map_and_unmap(2, "points_menu_col.", nullptr);
        return 0;
    }
    const std::string expression = std::string("(") + (family != nullptr ? family : "") +
                                   ")*points_menu_col.";
    do_map_and_unmap(2, expression.c_str(), unmap_text);
    return 1;
}

void set_mw_window_func(mw_window_func f)
{
    reg().window = f != nullptr ? f : x_window_func;
}

// Deletes the entries but not their widgets, and keeps the window function that was set.
void reset_mw_registry()
{
    registry_state &s = reg();
    while (s.head != nullptr) {
        mw_entry *e = s.head;
        s.head = e->next;
        delete e;
    }
    s.option[0] = s.saved_option[0] = '\0';
    copy_text(s.previous, sizeof s.previous, "####");
}

void cb_add_mw(Widget w, XtPointer client_data, XtPointer)
{
    if (w == nullptr)
        return;
    add_mw(XtName(w), w, callback_tag(client_data));
    // A destroyed widget must not stay in the registry.
    XtAddCallback(w, XmNdestroyCallback, destroyed, nullptr);
}

// The text is copied into the option, so it need not outlive the call.
void cb_set_map_option(Widget, XtPointer client_data, XtPointer)
{
    set_map_option(static_cast<const char *>(client_data));
}

void cb_map_and_unmap(Widget, XtPointer client_data, XtPointer)
{
    const char *tag = static_cast<const char *>(client_data);
    trace(DEBUG_TRACE, "cb_map_and_unmap", "tag \"%s\"\n", tag != nullptr ? tag : "");
    do_map_and_unmap(2, tag, nullptr);
}
