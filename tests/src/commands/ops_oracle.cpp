// Oracle driver for the curve operations: reads one request per line on
// standard input, runs the operation on curves placed in the current model
// the way picks hand them over, and answers with the resulting curves, one
// line each ("C <order> <n> <closed> <n+order knots> <4n point values>"),
// then "end" (or "refused" when the operation left everything as it was).
//
//   split <t> C...                  split at a pick at t: the two pieces
//   intersect C... C...             pick the first, then the second curve:
//                                   the first's pieces, then the second's
//   offset <d> C...                 typed distance: the offset curve
//   connect <type> <ta> <tb> C... C...   the joined first curve
//   raise C... / lower C...         order up or down on a curve pick
//   localize <ta> <tb> C...         refine between two picks
//   make <mode> <x y z> x3          three clicks: the drawn curve
//
// ops_oracle.py checks the answers with numpy and scipy.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/operations.h"
#include "core/nurbs.h"
#include "framework/displaywindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model_fixture.h"
#include "x/questionbox.h"

namespace {

nurbs *read_curve(std::istringstream &in)
{
    std::string tag;
    int32_t order = 0, n = 0, closed = 0;
    if (!(in >> tag >> order >> n >> closed) || tag != "C")
        return nullptr;
    nurbs *nu = newnurbs(1, 1, n, 1, 1, order);
    if (nu == nullptr)
        return nullptr;
    if (closed)
        nu->knotv[KNOT_U].flags |= KNOT_CLOSED;
    for (int32_t i = 0; i < n + order; i++)
        in >> nu->knotv[KNOT_U].knots[i];
    for (int32_t i = 0; i < n; i++)
        in >> nu->points[i].wx >> nu->points[i].wy >> nu->points[i].wz >> nu->points[i].w;
    // Into the model, as a record drawn there would be.
    nurbslink(get_current_model(), SLOT_NEXT, nu, 1, 1);
    nurbsdel(nu);
    return nu;
}

void print_curve(const nurbs *nu)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    std::printf("C %d %d %d", kv.order, kv.n, (kv.flags & KNOT_CLOSED) ? 1 : 0);
    for (int32_t i = 0; i < kv.n + kv.order; i++)
        std::printf(" %.9g", double(kv.knots[i]));
    for (int32_t i = 0; i < kv.n; i++)
        std::printf(" %.9g %.9g %.9g %.9g", double(nu->points[i].wx), double(nu->points[i].wy),
                    double(nu->points[i].wz), double(nu->points[i].w));
    std::printf("\n");
}

// Runs a property's operation as a pick on nu at t (kind 8) would.
void pick(op_func op, const char *property, int32_t code, nurbs *nu, double t,
          int32_t kind = PICK_KIND_ON_CURVE_POINT, int32_t mode = 0)
{
    operation_data od{};
    od.cell[NP_RECORD].p = nu;
    od.cell[NP_KIND].i = kind;
    od.cell[NP_C].d = t;
    od.cell[OD_CODE].i = code;
    od.cell[OD_PROPERTY].i = property_id(property);
    od.cell[OD_MODE].i = mode;
    opdata data;
    make_nurbs_opdata(&data, get_current_model(), 0);
    op(&data, &od);
}

int32_t keyboard_on()
{
    return 1;
}

int32_t keyboard_off()
{
    return 0;
}

bool request(const std::string &line)
{
    std::istringstream in(line);
    std::string op;
    in >> op;
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    set_operation_keyboard_source(keyboard_off);
    if (op == "split") {
        double t;
        in >> t;
        nurbs *c = read_curve(in);
        if (c == nullptr)
            return false;
        pick(nurbs_primitive, "primitive", PRIM_SPLIT, c, t);
        if (c->Next == nullptr) {
            std::printf("refused\n");
            return true;
        }
        print_curve(c);
        print_curve(c->Next);
    } else if (op == "intersect") {
        nurbs *a = read_curve(in);
        nurbs *b = read_curve(in);
        if (a == nullptr || b == nullptr)
            return false;
        intersect_clear();
        pick(nurbs_primitive, "primitive", PRIM_INTERSECT, a, 0.5);
        pick(nurbs_primitive, "primitive", PRIM_INTERSECT, b, 0.5);
        // Second pieces join the end of the chain: a, b, a's, b's.
        nurbs *a2 = b->Next;
        if (a->Next != b || a2 == nullptr || a2->Next == nullptr) {
            std::printf("refused\n");
            return true;
        }
        print_curve(a);
        print_curve(a2);
        print_curve(b);
        print_curve(a2->Next);
    } else if (op == "offset") {
        double d;
        in >> d;
        nurbs *c = read_curve(in);
        if (c == nullptr)
            return false;
        static const question_display quiet = {[](int32_t) {},
                                               [](Widget, Widget, const char *) {}};
        set_question_display(&quiet);
        set_operation_keyboard_source(keyboard_on);
        pick(nurbs_primitive, "primitive", PRIM_OFFSET, c, 0.5);
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", d);
        answer_received(text);
        set_question_display(nullptr);
        // The offset curve joined the contour window's chain.
        nurbs *off = nullptr;
        nurbs *model = get_current_model();
        for (nurbs *t = model->Target; t != nullptr; t = t->Next)
            if (t->type == Curve && t->Next == nullptr && t != model->Target)
                off = t;
        if (off == nullptr || off->knotv[KNOT_U].n != c->knotv[KNOT_U].n) {
            std::printf("refused\n");
            return true;
        }
        print_curve(off);
    } else if (op == "connect") {
        int32_t type;
        double ta, tb;
        in >> type >> ta >> tb;
        nurbs *a = read_curve(in);
        nurbs *b = read_curve(in);
        if (a == nullptr || b == nullptr)
            return false;
        set_connect_type(type);
        connect_clear();
        pick(nurbs_connect, "connect", PRIM_CONNECT, a, ta);
        pick(nurbs_connect, "connect", PRIM_CONNECT, b, tb);
        connect_stop();
        if (tree_contains(get_current_model(), b)) {
            std::printf("refused\n");
            return true;
        }
        print_curve(a);
    } else if (op == "raise" || op == "lower") {
        nurbs *c = read_curve(in);
        if (c == nullptr)
            return false;
        const int32_t before = c->knotv[KNOT_U].order;
        pick(nurbs_primitive, "primitive", op == "raise" ? PRIM_RAISE : PRIM_LOWER, c, 0.5);
        if (c->knotv[KNOT_U].order == before) {
            std::printf("refused\n");
            return true;
        }
        print_curve(c);
    } else if (op == "localize") {
        double ta, tb;
        in >> ta >> tb;
        nurbs *c = read_curve(in);
        if (c == nullptr)
            return false;
        localize_clear();
        pick(nurbs_localize, "localize", 0, c, ta);
        pick(nurbs_localize, "localize", 0, c, tb);
        print_curve(c);
    } else if (op == "make") {
        int32_t mode;
        in >> mode;
        make_clear();
        for (int i = 0; i < 3; i++) {
            float p[3];
            in >> p[0] >> p[1] >> p[2];
            operation_data od{};
            od.cell[NP_KIND].i = PICK_KIND_OBJECT;
            od.cell[NP_A].f = p[0];
            od.cell[NP_B].f = p[1];
            od.cell[NP_C].f = p[2];
            od.cell[OD_PROPERTY].i = property_id("make");
            od.cell[OD_MODE].i = mode;
            opdata data;
            make_nurbs_opdata(&data, get_current_model(), 0);
            nurbs_make(&data, &od);
        }
        nurbs *made = nullptr;
        nurbs *model = get_current_model();
        for (nurbs *t = model->Target; t != nullptr; t = t->Next)
            if (t->type == Curve && t->knotv[KNOT_U].order == 3 && t->knotv[KNOT_U].n == 3)
                made = t;
        make_stop();
        if (made == nullptr) {
            std::printf("refused\n");
            return true;
        }
        print_curve(made);
    } else {
        return false;
    }
    std::printf("end\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main()
{
    modeltest::start_program_without_x();
    std::string line;
    while (std::getline(std::cin, line))
        if (!request(line)) {
            std::printf("bad request\n");
            return 1;
        }
    return 0;
}
