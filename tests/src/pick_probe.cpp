// kurvo with one command armed, for the pick tests under X.
//
//   pick_probe <kurvo program> [kurvo words...]
//
// Runs kurvo's whole start-up and main loop as <kurvo program> (so that its
// interface file is found beside it) with the default model. Before the
// main loop takes over, every typed window's entry 1 becomes the "make"
// property with the 3D pick handler in every select set, the way a menu
// command arms a property; its selected callback prints
//
//   selected <window> <n> prio <p> dist <d> kind <k> end <x> <y> <z> shift <s> ctrl <c>
//
// (n candidates handed over; the first one's level, distance, kind and
// point) and then toggles them. Prints "ready <window ids of win_window1..4>"
// once the windows are up.
#include <X11/Intrinsic.h>

#include <cstdio>
#include <vector>

#include "framework/displaywindow.h"
#include "framework/property.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "startup.h"
#include "view/picking.h"

namespace {

void print_selected(pick_selection *list)
{
    int n = 0;
    for (pick_selection *p = list; p != nullptr; p = p->next)
        n++;
    display_window *dw = current_display_window();
    if (list == nullptr) {
        printf("selected %s 0\n", dw != nullptr ? dw->name : "-");
    } else {
        const opdata &d = list->pick_data;
        printf("selected %s %d prio %d dist %g kind %d end %.5f %.5f %.5f shift %d ctrl %d\n",
               dw != nullptr ? dw->name : "-", n, list->priority, double(list->dist),
               d.cell[NP_KIND].i, double(d.cell[NP_A].f), double(d.cell[NP_B].f),
               double(d.cell[NP_C].f), pick_shift(), pick_ctrl());
    }
    fflush(stdout);
    toggle_pick_selection(list);
}

// Stands in for the model loader: the default model, then the armed entry.
int arm_and_make_model(const char *)
{
    make_default_model();
    set_proces_selection_all(1, property_id("make"), pick_3D_handler, print_selected);
    for (const char *set : {"points", "primitive", "operator", "animation"})
        save_proces_selection_all(set);
    printf("ready");
    for (const char *name : {"win_window1", "win_window2", "win_window3", "win_window4"}) {
        display_window *dw = find_display_window(name);
        printf(" %lu", dw != nullptr ? (unsigned long)XtWindow(dw->widget) : 0UL);
    }
    printf("\n");
    fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pick_probe <kurvo program> [words...]\n");
        return 2;
    }
    std::vector<char *> words(argv + 1, argv + argc);
    words.push_back(const_cast<char *>("f"));
    words.push_back(const_cast<char *>("armed"));
    words.push_back(nullptr);
    set_project_model_loader(arm_and_make_model);
    return kurvo_main(int(words.size()) - 1, words.data());
}
