#include "x/widgetmap.h"

#include <Xm/Xm.h>
#include <regex.h>

#include <cstring>

#include "base/errlog.h"

namespace {

// A compiled extended expression; one that does not compile matches nothing.
struct regex_holder {
    regex_t re{};
    bool ok = false;
    explicit regex_holder(const char *text)
    {
        ok = text != nullptr && regcomp(&re, text, REG_EXTENDED | REG_NOSUB) == 0;
    }
    ~regex_holder()
    {
        if (ok)
            regfree(&re);
    }
    regex_holder(const regex_holder &) = delete;
    regex_holder &operator=(const regex_holder &) = delete;
    bool matches(const char *text) const
    {
        return ok && text != nullptr && regexec(&re, text, 0, nullptr, 0) == 0;
    }
};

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
    const regex_holder *map;
    const regex_holder *unmap;
};

int map_one(Widget w, void *data)
{
    const auto *job = static_cast<const map_job *>(data);
    // Gadgets draw in their parent's window and have none of their own.
    if (!XtIsWidget(w) || !XtIsRealized(w))
        return 0;
    if (job->map->matches(XtName(w)))
        XMapWindow(XtDisplay(w), XtWindow(w));
    else if (job->unmap->matches(XtName(w)))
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

} // namespace

int walk_widget_tree(Widget widget, int (*fn)(Widget, void *), void *data)
{
    return widget != nullptr ? walk(widget, 0, fn, data) : 0;
}

void map_and_unmap(Widget root, const char *map_expression, const char *unmap_expression)
{
    regex_holder map(map_expression);
    regex_holder unmap(unmap_expression);
    map_job job{&map, &unmap};
    walk_widget_tree(root, map_one, &job);
}

Widget find_widget_by_name(Widget root, const char *name)
{
    name_search search{name, nullptr};
    walk_widget_tree(root, match_name, &search);
    return search.found;
}
