/*
 * Keeps named copies of each record's tags and switches them from a list dialog. The tag chain of
 * a record starts with the tags in force, and the saved sets follow from tags->next on;
 * new_tag_answer adds a copy there, and toggle_tag flips a set's flag and merges the sets back
 * into the head. init_select_tags collects the names into the shared list before it opens the
 * dialog, because the dialog reads them through tag_name_next and tag_state_at. Changes to the
 * records go through undo steps, while the list holds only its own copy of names and states.
 */
#include "commands/tagsets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "framework/displaywindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/filenames.h"
#include "x/fileselector.h"
#include "x/selbox.h"
#include "x/yotbutton.h"

namespace {

struct tag_item {
    std::string name;
    int32_t state;
};

struct tag_state {
    std::vector<tag_item> list;
    size_t position = 0;
    int32_t open = 0;
    Widget button = nullptr;
};

tag_state &state()
{
    static tag_state s;
    return s;
}

nurbs *current_tree()
{
    display_window *dw = current_display_window();
    return dw != nullptr ? get_typed_window_nurbs(dw->tw) : nullptr;
}

// The length is bounded because a full name field has no terminator.
std::string set_name(const netag *t)
{
    return std::string(t->name, strnlen(t->name, NETAG_NAMELEN));
}

int32_t save_tags_as(nurbs *nu, void *data)
{
    const char *name = static_cast<const char *>(data);
    // A record without tags gets a tag record first, so that it can hold the set as well.
    if (nu->tags == nullptr)
        nurbsnewtags(nu);
    if (nu->tags == nullptr)
        return 0;
    netag *copy = copynetag(nu->tags, 0);
    if (copy == nullptr) {
        app_message("new_tag_answer", "cannot allocate\n");
        return 0;
    }
    copy->flags = 0;
    // The name field holds 10 characters, not terminated when full.
    std::memset(copy->name, 0, sizeof copy->name);
    // Only what fits is stored: "outline-front" becomes "outline-fr", the same name that
    // "outline-free" would get.
    std::memcpy(copy->name, name, std::min<size_t>(std::strlen(name), NETAG_NAMELEN));
    insertnetag(nu->tags, copy);
    return 0;
}

void add_tag_item(const std::string &name, int32_t on)
{
    // Many records can hold a set of the same name, but it is listed once, with the state found in
    // the first record walked.
    std::vector<tag_item> &list = state().list;
    for (const tag_item &i : list)
        if (i.name == name)
            return;
    if (list.size() == list.capacity())
        list.reserve(list.size() + 16);
    list.push_back({name, on});
}

int32_t collect_sets(nurbs *nu, void *)
{
    if (nu->tags == nullptr)
        return 0;
    // Starts after the head, which is the tags in force and not a saved set.
    for (const netag *t = nu->tags->next; t != nullptr; t = t->next) {
        const std::string name = set_name(t);
        add_tag_item(name, getnetagflag(nu->tags, name.c_str()));
    }
    return 0;
}

// The name of a set switched, and how many records hold it.
struct switch_walk {
    const char *name;
    int32_t records = 0;
};

bool holds_set(const nurbs *nu, const char *name)
{
    if (nu->tags == nullptr)
        return false;
    for (const netag *t = nu->tags->next; t != nullptr; t = t->next)
        if (set_name(t) == name)
            return true;
    return false;
}

int32_t count_holders(nurbs *nu, void *data)
{
    auto *w = static_cast<switch_walk *>(data);
    if (holds_set(nu, w->name))
        w->records++;
    return 0;
}

int32_t switch_set(nurbs *nu, void *data)
{
    const char *name = static_cast<const char *>(data);
    if (nu->tags == nullptr || nu->tags->next == nullptr)
        return 0;
    // The new state comes from this record's own flag, not from the state shown in the list.
    setnetagflag(nu->tags, name, !getnetagflag(nu->tags, name));
    // Has to follow the flag change, since the merge brings the tags in force in line with the
    // sets now on.
    mergenetags(nu->tags, nu->tags->next);
    nurbsflags(nu, NU_REDISPLAY, 0);
    return 0;
}

} // namespace

void new_tag_answer(const char *name)
{
    nurbs *nu = current_tree();
    if (nu == nullptr || name == nullptr)
        return;
    // A set's name is listed and saved with the model: it shows.
    if (const char *control = control_character_in(name)) {
        // Refused before the undo step is made, so a bad name leaves no step behind.
        refusal_message("new_tag_answer",
                        "tag set not saved: the name \"%s\" holds a control character (%s)\n",
                        name_for_display(name).c_str(), control);
        return;
    }
    // One byte longer than the name field and zeroed, so the cut name is terminated even when
    // strncpy fills all 10 characters.
    char cut[NETAG_NAMELEN + 1] = {};
    std::strncpy(cut, name, NETAG_NAMELEN);
    // The saved set is a step of its own: its undo takes back the set
    // alone, and leaves the selection it was saved from.
    undo_current_model("primitive");
    nurbswalk(nu, save_tags_as, cut);
}

void init_select_tags()
{
    tag_state &s = state();
    s.list.clear();
    s.position = 0;
    // Without a current tree the list stays empty and the dialog still opens.
    if (nurbs *nu = current_tree())
        nurbswalk(nu, collect_sets, nullptr);
    gen_selector("set/clr tags", "", 1, tag_name_next, tag_state_at, toggle_tag,
                 tag_dialog_closed);
    // Set after gen_selector, so open ends at 1 even if tag_dialog_closed runs during that call.
    s.open = 1;
}

// The last name comes together with a 0, so the caller must use the name before it looks at the
// result: three names return 1, 1, 0. Only an empty list gives a null name. Either end rewinds the
// position, so the next call starts over. The pointers handed out last until the list is built
// again.
int tag_name_next(const char **name)
{
    tag_state &s = state();
    if (s.position >= s.list.size()) {
        *name = nullptr;
        s.position = 0;
        return 0;
    }
    *name = s.list[s.position++].name.c_str();
    if (s.position < s.list.size())
        return 1;
    s.position = 0;
    return 0;
}

void tag_state_at(int32_t item, int32_t *flags)
{
    const std::vector<tag_item> &list = state().list;
    *flags = item >= 0 && size_t(item) < list.size() ? list[size_t(item)].state : 0;
}

void toggle_tag(int32_t item, const char *name)
{
    if (name == nullptr)
        return;
    char cut[NETAG_NAMELEN + 1] = {};
    std::strncpy(cut, name, NETAG_NAMELEN);
    if (nurbs *nu = current_tree()) {
        // Each switch is an undo step of its own (when some record holds
        // the set): an undo takes back this switch, not the step before.
        switch_walk w{cut};
        // Counting comes first, as a step in which no record changes would make an undo appear to
        // do nothing.
        nurbswalk(nu, count_holders, &w);
        if (w.records > 0) {
            begin_undo_step(get_current_nurbs_dc(), property_id("primitive"));
            // The tree is looked up again once the step has begun; if there is none, the walk is
            // skipped and the step ends with 0.
            nu = current_tree();
            if (nu != nullptr)
                nurbswalk(nu, switch_set, cut);
            end_undo_step(nu != nullptr);
        }
    }
    std::vector<tag_item> &list = state().list;
    // The list is not collected again after a switch, so its own state is flipped here to match
    // the click.
    if (item >= 0 && size_t(item) < list.size())
        list[size_t(item)].state = !list[size_t(item)].state;
    request_current_typed_window_display();
}

void tag_dialog_closed(const char *, int32_t)
{
    tag_state &s = state();
    if (s.button != nullptr)
        set_button_state(s.button, 0);
    s.open = 0;
}

void toggle_tag_dialog()
{
    tag_state &s = state();
    if (s.open) {
        cancel_selbox();
        // Called directly, so the button and the open flag are reset whether or not cancelling
        // reports back; a second call sets the same values.
        tag_dialog_closed(nullptr, 1);
    } else {
        init_select_tags();
    }
}

void refresh_tag_dialog()
{
    if (state().open)
        init_select_tags();
}

int32_t tag_list_count()
{
    return int32_t(state().list.size());
}

// The pointer belongs to the list and lasts until the list is next built or reset.
const char *tag_list_name(int32_t i)
{
    const std::vector<tag_item> &list = state().list;
    return i >= 0 && size_t(i) < list.size() ? list[size_t(i)].name.c_str() : nullptr;
}

void set_tag_dialog_button(Widget w)
{
    state().button = w;
}

void reset_tag_sets()
{
    state() = tag_state{};
}
