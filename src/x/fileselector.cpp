#include "x/fileselector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "x/appmsg.h"
#include "x/filenames.h"
#include "x/infoline.h"
#include "x/lasterror.h"
#include "x/selbox.h"

namespace {

struct selector_state {
    selector_done_func done = nullptr;
    selector_toggle_func toggle = nullptr;
    // A file dialog: the names shown are texts, the name handed on is the
    // file's.
    bool files = false;
    std::string initial;
};

selector_state &state()
{
    static selector_state s;
    return s;
}

int32_t count_items()
{
    return std::max(list_count(list_first_free), 0);
}

const char *item_name(int32_t item)
{
    const char *name = nullptr;
    list_item_name(list_first_free, item, &name);
    return name;
}

int32_t item_flags(int32_t item)
{
    return list_item_flags(list_first_free, item, 0, 0);
}

void done_through(int32_t item, const char *text, int32_t cancel)
{
    selector_done_func done = state().done;
    if (done == nullptr)
        return;
    if (state().files && text != nullptr) {
        // A listed row's name stands for that file's own bytes (a name the
        // locale cannot decode is shown escaped): the row chosen when it
        // still shows the text, else the row that shows it. A typed name
        // becomes a file name in the locale's encoding.
        std::string file = name_for_file(text);
        auto shows_text = [text](int32_t i) {
            const char *shown = item_name(i);
            return shown != nullptr && std::strcmp(shown, text) == 0;
        };
        int32_t row = item >= 0 && item < count_items() && shows_text(item) ? item : -1;
        for (int32_t i = 0; row < 0 && i < count_items(); i++)
            if (shows_text(i))
                row = i;
        const char *own = nullptr;
        if (row >= 0 && list_item_file_name(list_first_free, row, &own) == 0 && own != nullptr)
            file = own;
        done(file.c_str(), cancel);
    } else {
        done(text, cancel);
    }
}

void toggle_nothing(int32_t, const char *) {}

// Says in the info line why a directory could not be listed. The info line
// keeps the text's address (saved select sets too), so each text is kept
// for the rest of the run; there are few directories to list.
void show_listing_failure(const char *directory, int reason)
{
    std::string text = std::string("cannot list \"") + directory + "\"";
    if (last_error() == LIST_ERR_OPENDIR && reason != 0)
        text += std::string(": ") + strerror(reason);
    static std::set<std::string> texts;
    set_info_text(texts.insert(std::move(text)).first->c_str());
}

void toggle_flag(int32_t item, const char *name)
{
    if (item_flags(item) == 0)
        list_item_flags(list_first_free, item, 1, 0);
    else
        list_item_flags(list_first_free, item, 0, 1);
    if (selector_toggle_func toggle = state().toggle)
        toggle(item, name);
}

} // namespace

int32_t file_selector(const char *title, const char *initial, const char *directory,
                      const char *const *patterns, int32_t pattern_count, int32_t save,
                      selector_done_func done)
{
    std::vector<const char *> args;
    args.push_back(directory != nullptr ? directory : "");
    const int32_t used = std::clamp(pattern_count, 0, FILE_SELECTOR_MAX_PATTERNS);
    for (int32_t i = 0; i < used && patterns != nullptr; i++)
        if (patterns[i] != nullptr)
            args.push_back(patterns[i]);
    errno = 0;
    const int32_t error = lsyot(list_first_free, int32_t(args.size()), args.data());
    if (error != 0) {
        const int reason = errno;
        app_message("file_selector", "lsyot returns with error %d\n", error);
        show_listing_failure(args[0], reason);
        return 0;
    }
    state().done = done;
    state().toggle = nullptr;
    state().files = true;
    state().initial = name_for_display(initial != nullptr ? initial : "");
    list_dialog(title, state().initial.c_str(), save ? "Save file as:" : "Select file:",
                save ? "Replace existing file? (y/n)" : nullptr, save ? 0 : 1, count_items,
                item_name, nullptr, toggle_nothing, done_through);
    return 1;
}

int32_t gen_selector(const char *title, const char *initial, int32_t several,
                     list_generator generator, list_flags_func flags,
                     selector_toggle_func toggle, selector_done_func done)
{
    const int32_t error = lsyot_gen(list_first_free, generator, flags);
    if (error != 0) {
        app_message("gen_selector", "lsyot_gen returns with error %d\n", error);
        return 0;
    }
    state().done = done;
    state().toggle = toggle;
    state().files = false;
    // A dialog of several choices toggles each one at its click: nothing is
    // selected for a later accept, and its prompt names what a click does.
    list_dialog(title, initial, several ? title : "Select:", nullptr, 0, count_items, item_name,
                several ? item_flags : nullptr, toggle_flag, done_through);
    return 1;
}
