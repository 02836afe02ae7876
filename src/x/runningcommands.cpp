#include "x/runningcommands.h"

#include <vector>

namespace {

struct running_state {
    std::vector<running_end_func> ends;
    std::vector<running_idle_func> idles;
    int32_t ending = 0;
};

running_state &state()
{
    static running_state s;
    return s;
}

// Adds a function to a list once; null is not added.
template <typename F>
void add_once(std::vector<F> &list, F f)
{
    if (f == nullptr)
        return;
    for (F g : list)
        if (g == f)
            return;
    list.push_back(f);
}

} // namespace

void add_running_end(running_end_func end)
{
    add_once(state().ends, end);
}

void end_running_commands()
{
    running_state &s = state();
    if (s.ending)
        return;
    s.ending = 1;
    // Over a copy: an end function may not add others, but the copy keeps
    // the loop safe should one do so.
    const std::vector<running_end_func> ends = s.ends;
    for (running_end_func f : ends)
        f();
    s.ending = 0;
}

void add_running_idle(running_idle_func idle)
{
    add_once(state().idles, idle);
}

int32_t running_commands_idle()
{
    for (running_idle_func f : state().idles)
        if (f() != 0)
            return 1;
    return 0;
}

void reset_running_ends()
{
    state().ends.clear();
    state().idles.clear();
    state().ending = 0;
}
