#include "commands/multiply.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands/operations.h"
#include "commands/pickoperation.h"
#include "commands/selectcommand.h"
#include "build/curveconnect.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/dmatrix.h"
#include "linalg/matroot.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/typednumber.h"
#include "x/yotbutton.h"

namespace {

struct multiply_state {
    nurbs *source = nullptr;  // counted
    nurbs *templ = nullptr;   // counted
    // Where the source lay in the model before an undo (its place in the
    // walk over the model's records, and their count); -1 when it lay in
    // none.
    int32_t source_place = -1;
    int32_t model_records = 0;
    typed_window *numult_tw = nullptr;
    int32_t n = 0;
    int32_t interpolate = 0;
    Widget button = nullptr;
};

multiply_state &state()
{
    static multiply_state s;
    return s;
}

// The info line while the multiply's questions are asked: short enough to
// be read whole beside the longest of them.
constexpr const char *MULT_QUESTIONS_INFO = "multiply: how many objects, and how they are made";
// Numult display modes: a point object (mode 7) or an object (6).
constexpr int32_t NUMULT_POINT_MODE = 7;
constexpr int32_t NUMULT_OBJECT_MODE = 6;

// 1 when the first two control points coincide: the object stands for a point.
int point_object(const nurbs *nu)
{
    if (nu == nullptr || nu->points == nullptr || nurbspointcount(nu) < 2)
        return 0;
    const hpoint &a = nu->points[0], &b = nu->points[1];
    return a.wx == b.wx && a.wy == b.wy && a.wz == b.wz && a.w == b.w;
}

void transform_hpoint(const dmatrix4 m, const hpoint &p, hpoint &out)
{
    const double v[4] = {p.wx, p.wy, p.wz, p.w};
    double r[4];
    for (int i = 0; i < 4; i++)
        r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + m[4 * i + 3] * v[3];
    out = {float(r[0]), float(r[1]), float(r[2]), float(r[3])};
}

// c := a b for complex matrices given by real and imaginary parts.
void complex_mult(const dmatrix4 ar, const dmatrix4 ai, const dmatrix4 br, const dmatrix4 bi,
                  dmatrix4 cr, dmatrix4 ci)
{
    dmatrix4 r, im;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double sr = 0, si = 0;
            for (int k = 0; k < 4; k++) {
                sr += ar[4 * i + k] * br[4 * k + j] - ai[4 * i + k] * bi[4 * k + j];
                si += ar[4 * i + k] * bi[4 * k + j] + ai[4 * i + k] * br[4 * k + j];
            }
            r[4 * i + j] = sr;
            im[4 * i + j] = si;
        }
    dmatrix4copy(cr, r);
    dmatrix4copy(ci, im);
}

// 1 when a^k equals t within a relative tolerance.
int power_matches(const dmatrix4 a, int32_t k, const dmatrix4 t)
{
    dmatrix4 p;
    dmatrix4identity(p);
    for (int32_t i = 0; i < k; i++)
        dmatrix4mult(a, p);
    double scale = 1, diff = 0;
    for (int i = 0; i < 16; i++) {
        scale = std::fmax(scale, std::fabs(t[i]));
        diff = std::fmax(diff, std::fabs(p[i] - t[i]));
    }
    return diff <= 1e-6 * scale;
}

// A walk over the model's records: counts them, notes the place of one of
// them, or finds the record at a place.
struct record_walk {
    nurbs *record = nullptr;
    int32_t place = -1;
    int32_t count = 0;
};

int32_t walk_place(nurbs *nu, void *data)
{
    auto *w = static_cast<record_walk *>(data);
    if (w->record == nu && w->place < 0)
        w->place = w->count;
    w->count++;
    return 0;
}

int32_t walk_record_at(nurbs *nu, void *data)
{
    auto *w = static_cast<record_walk *>(data);
    if (w->count++ == w->place)
        w->record = nu;
    return 0;
}

record_walk place_in_model(nurbs *record)
{
    record_walk w;
    w.record = record;
    if (nurbs *model = get_current_model())
        nurbswalk(model, walk_place, &w);
    return w;
}

void show_template(nurbs *templ)
{
    multiply_state &s = state();
    display_window *dw = current_display_window();
    s.numult_tw = dw != nullptr ? dw->tw : nullptr;
    const nurbs_classes &c = nurbs_entity_classes();
    if (s.numult_tw == nullptr || c.numult == nullptr)
        return;
    opdata d;
    nurbsref(templ);
    make_nurbs_opdata(&d, templ, point_object(templ) ? NUMULT_POINT_MODE : NUMULT_OBJECT_MODE);
    set_display_callback_data(s.numult_tw, c.numult, &d);
}

// Makes the copies and removes the template. When nothing could be made
// (the object's display matrix is singular, the move has no root) the
// template stays where the user put it, so that its move can be changed and
// the multiply finished again.
void execute_and_clear(int32_t connect, int32_t e, int32_t f, int32_t alternate)
{
    multiply_state &s = state();
    if (multiply_execute(s.source, s.templ, s.n, s.interpolate, connect, e, f, alternate))
        multiply_clear();
}

void connect_code_answer(char **answers)
{
    const char *code = answers != nullptr && answers[0] != nullptr ? answers[0] : "";
    const size_t len = std::strlen(code);
    const int32_t e = len > 0 && std::tolower(static_cast<unsigned char>(code[0])) == 'b';
    const int32_t f = len < 2 || std::tolower(static_cast<unsigned char>(code[1])) == 'b';
    const int32_t alternate = len > 2 && std::tolower(static_cast<unsigned char>(code[2])) == 'a';
    execute_and_clear(1, e, f, alternate);
}

int yes(char **answers)
{
    return answers != nullptr && answers[0] != nullptr &&
           (answers[0][0] == 'y' || answers[0][0] == 'Y');
}

void connect_answer(char **answers)
{
    if (yes(answers)) {
        static const char *const label[] = {"connect code (b/e)(b/e)(a) ?"};
        ask_questions(1, label, connect_code_answer);
    } else {
        execute_and_clear(0, 0, 0, 0);
    }
}

void multiply_proceed()
{
    multiply_state &s = state();
    if ((point_object(s.source) && point_object(s.templ)) || s.templ == nullptr ||
        s.templ->type != Curve) {
        execute_and_clear(0, 0, 0, 0);
        return;
    }
    static const char *const label[] = {"connect (y/n) ?"};
    ask_questions(1, label, connect_answer);
}

void interpolate_answer(char **answers)
{
    state().interpolate = yes(answers);
    multiply_proceed();
}

// A factor is a whole number no larger than the limit; text that is none
// (a typo) is refused and asked for again, the copy kept.
int32_t factor_check(const char *answer, const char *question)
{
    int32_t n = 0;
    if (!whole_number_answer(answer, question))
        return 0;
    typed_whole_number(answer, &n);
    if (n > MULTIPLY_MAX_FACTOR) {
        refusal_message("multiply_ask", "factor %d refused: at most %d objects\n", int(n),
                        MULTIPLY_MAX_FACTOR);
        return 0;
    }
    return 1;
}

void factor_answer(char **answers)
{
    multiply_state &s = state();
    if (s.templ == nullptr)
        return;
    const char *text = answers != nullptr && answers[0] != nullptr ? answers[0] : "";
    int32_t n = 0;
    typed_whole_number(text, &n); // factor_check took it
    if (n < 2) {
        // Fewer than two objects: the multiply is given up.
        refusal_message("multiply_ask",
                        "factor \"%s\" gives fewer than 2 objects, the copy is removed\n", text);
        multiply_clear();
        return;
    }
    s.n = int32_t(n);
    s.interpolate = 0;
    if (n == 2) {
        multiply_proceed();
        return;
    }
    static const char *const label[] = {"multiply in (y/n) ?"};
    ask_questions(1, label, interpolate_answer);
}

} // namespace

int32_t multiply_template_placed()
{
    return state().templ != nullptr;
}

void arm_multiply(int32_t property)
{
    if (property < 0)
        set_proces_selection_all(1, 0, nullptr, nullptr);
    else
        set_proces_selection_all(1, property, pick_3D_handler, multiply_selected);
}

void multiply_selected(pick_selection *candidates)
{
    if (candidates == nullptr)
        return;
    pick_operation block = make_pick_operation(candidates);
    run_pick_operation(candidates, property_id("multiply"), &block);
}

int32_t multiply_ask()
{
    if (state().templ == nullptr)
        return 0;
    static const char *const label[] = {"multiply factor ?"};
    // The questions replace the prompt of what was armed to move the copy.
    set_info_prompt(MULT_QUESTIONS_INFO);
    ask_checked_questions(1, label, factor_check, factor_answer);
    return 1;
}

void nurbs_multiply(opdata *, void *argument)
{
    if (multiply_ask() || argument == nullptr)
        return;
    multiply_state &s = state();
    nurbs *picked = static_cast<nurbs *>(operation_cells(argument)[NP_RECORD].p);
    if (picked == nullptr)
        return;
    nurbs *templ = nurbscopy(picked, 0);
    if (templ == nullptr)
        return;
    nurbsdellinks(templ);
    templ->oper = Nonoperator;
    nurbsflags(templ, 0, NU_ACTIVE);
    nurbsref(picked);
    s.source = picked;
    s.templ = templ;
    show_template(templ);
    forget_transform_button();
    // Disarming ends the prompt of the command armed: the multiply's own
    // prompt goes up after it, and stays while the copy is moved.
    arm_multiply(-1);
    if (info_label() != nullptr)
        set_info_string("MULT_SECOND_INFO_STR");
    request_all_display();
}

void multiply_before_undo()
{
    multiply_state &s = state();
    s.source_place = -1;
    s.model_records = 0;
    if (s.source == nullptr)
        return;
    const record_walk w = place_in_model(s.source);
    s.source_place = w.place;
    s.model_records = w.count;
}

void multiply_after_undo()
{
    multiply_state &s = state();
    if (s.source == nullptr || s.templ == nullptr)
        return;
    const record_walk now = place_in_model(s.source);
    if (now.place >= 0)
        return; // the source is still a record of the model
    // The undo put copies in place of the model's records: the source is
    // the copy at its place, when the model kept its records and that one
    // is of the source's kind. Otherwise the copies would go where no
    // model has them: the multiply ends, and says so.
    record_walk at;
    at.place = s.source_place;
    if (s.source_place >= 0 && now.count == s.model_records)
        if (nurbs *model = get_current_model())
            nurbswalk(model, walk_record_at, &at);
    nurbs *copy = at.record;
    if (copy != nullptr && copy->type == s.source->type && copy->oper == s.source->oper) {
        nurbsref(copy);
        nurbsdel(s.source);
        s.source = copy;
        return;
    }
    multiply_clear();
    app_message("multiply", "the undo took away the object being multiplied: multiply ended\n");
    set_info_text("multiply ended: the undo took away the object being multiplied");
}

void multiply_clear()
{
    multiply_state &s = state();
    if (s.source != nullptr)
        nurbsdel(s.source);
    if (s.templ != nullptr)
        nurbsdel(s.templ);
    s.source = s.templ = nullptr;
    const nurbs_classes &c = nurbs_entity_classes();
    if (s.numult_tw != nullptr && c.numult != nullptr) {
        // The copy goes, and with it the undo steps of its moves: they
        // could only move a copy that is no longer there, undos that show
        // nothing. (A drag that moved selected points too keeps their
        // record, a step that still changes what is seen.)
        display_callback *copy = nullptr;
        if (find_display_callback(s.numult_tw, c.numult, &copy))
            forget_undo_instance(copy);
        opdata empty;
        clear_opdata(&empty);
        set_display_callback_data(s.numult_tw, c.numult, &empty);
    }
    s.numult_tw = nullptr;
    // The multiply has ended: its prompt goes.
    end_info_string("MULT_SECOND_INFO_STR");
    end_info_text(MULT_QUESTIONS_INFO);
    request_all_display();
}

int32_t multiply_execute(nurbs *source, nurbs *templ, int32_t n, int32_t interpolate,
                         int32_t connect, int32_t e, int32_t f, int32_t alternate)
{
    const char *name = "multiply_execute";
    if (source == nullptr || templ == nullptr || n < 2 || n > MULTIPLY_MAX_FACTOR)
        return 0;
    dmatrix4 ds, du, t;
    dmatrix34to4(ds, source->displaymatrix);
    dmatrix34to4(du, templ->displaymatrix);
    if (!dmatrix4invert(ds)) {
        refusal_message(name,
                        "the object's display matrix is singular, nothing made; the copy stays\n");
        return 0;
    }
    dmatrix4copy(t, ds);
    dmatrix4mult(du, t); // t := DU DS^-1

    dmatrix4 r, ri;
    dmatrix4copy(r, t);
    for (int i = 0; i < 16; i++)
        ri[i] = 0;
    int complex = 0;
    if (interpolate) {
        dmatrix4 out, out2;
        // matroot refuses (0) a root whose (n-1)-th power is not the move:
        // the user is told (standard output and the info line), and the copy
        // stays for another try.
        const int result = matroot(out, out2, t, 1.0 / double(n - 1));
        if (result == 0) {
            refusal_message(name,
                            "the move has no root for %d equal steps, nothing made; the copy stays\n",
                            int(n - 1));
            return 0;
        }
        dmatrix4copy(r, out);
        if (result == 2) {
            // Either two real factors whose product is the root, or the
            // real and imaginary parts of a complex root.
            dmatrix4 product;
            dmatrix4copy(product, out2);
            dmatrix4mult(out, product);
            if (power_matches(product, n - 1, t)) {
                dmatrix4copy(r, product);
            } else {
                dmatrix4copy(ri, out2);
                complex = 1;
            }
        }
    }
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(r[i]) || !std::isfinite(ri[i])) {
            refusal_message(name, "the move gives no finite copies, nothing made; the copy stays\n");
            return 0;
        }

    // The curve through the copies of a point object is made before the
    // undo step, so that a failure leaves neither a change nor a step.
    const int points = point_object(source) && point_object(templ);
    nurbs *curve = nullptr;
    if (points) {
        curve = newnurbs(1, 1, n, 1, 1, n > 2 ? 3 : 2);
        if (curve == nullptr)
            return 0;
        curve->points[0] = source->points[0];
    }

    undo_current_model("primitive");
    dmatrix4identity(du);
    dmatrix4to34(templ->displaymatrix, du);

    const int32_t type = connect_type();
    dmatrix4 m, mi;
    dmatrix4identity(m);
    for (int i = 0; i < 16; i++)
        mi[i] = 0;
    for (int32_t k = 1; k < n; k++) {
        if (complex)
            complex_mult(r, ri, m, mi, m, mi);
        else
            dmatrix4mult(r, m);
        if (points) {
            transform_hpoint(m, source->points[0], curve->points[k]);
            continue;
        }
        nurbs *x = nurbscopy(templ, 0);
        if (x == nullptr)
            break;
        nurbsdellinks(x);
        x->oper = Nonoperator;
        const int32_t count = nurbspointcount(x);
        for (int32_t j = 0; j < count; j++)
            transform_hpoint(m, x->points[j], x->points[j]);
        nurbsflags(x, NU_MARK_ALL, 0);
        if (connect) {
            connectcurves(source, e, x, f, type);
            nurbsdel(x);
            if (alternate)
                f = !f;
            e = 0;
        } else {
            nurbslink(source, 4, x, 1, 1);
            nurbsdel(x);
        }
    }
    nurbsflags(source, NU_MARK_ALL, 0);
    if (points) {
        nurbsflags(curve, NU_MARK_ALL, 0);
        nurbslink(source, 4, curve, 1, 1);
        nurbsdel(curve);
        // The point object is replaced by the curve through its copies.
        delete_from_model(source, 0);
    }
    request_all_display();
    return 1;
}

void cb_multiply(Widget w, XtPointer client_data, XtPointer)
{
    multiply_state &s = state();
    const int32_t reason = callback_tag(client_data);
    if (reason == 0) {
        s.button = w;
        return;
    }
    if (reason != 1 && reason != 2)
        return;
    if (multiply_template_placed()) {
        multiply_ask();
        if (s.button != nullptr)
            set_button_state(s.button, 0);
        return;
    }
    if (reason == 1) {
        set_transform_button(w);
        arm_multiply(property_id("multiply"));
    } else {
        // Finish multiply with no copy placed: nothing to make.
        refusal_message("cb_multiply", "no copy to finish: make one with Multiply first\n");
    }
}

void reset_multiply()
{
    multiply_state &s = state();
    if (s.source != nullptr)
        nurbsdel(s.source);
    if (s.templ != nullptr)
        nurbsdel(s.templ);
    s = multiply_state{};
}
