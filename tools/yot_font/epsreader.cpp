/*
 * Interprets the PostScript of an EPS drawing and passes the lines and curves it paints to an
 * outline_writer. eps_to_outline locates the PostScript section, then the interpreter takes
 * objects from the lexer one by one and runs them as they arrive. Path operators convert
 * coordinates to device space and extend the path in the graphics state; painting operators append
 * that path to a list owned by eps_to_outline. An interp_error ends the run, but whatever was
 * painted before it is still written. The lexer collects the bounding box from comments along the
 * way, and the output scale is derived from it after the run.
 */
#include "epsreader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

namespace {

// Limits that keep a hostile file from running away with time or memory.
constexpr int MAX_PROC_NESTING = 200;      // { { ... } } while reading
// Checked in call(). Each procedure level adds native stack frames for execute and call, so this
// also bounds the C++ recursion.
constexpr int MAX_CALL_DEPTH = 100;        // procedures calling procedures
// Names executed in all: a budget that grows with the size of the drawing.
constexpr long MAX_OPERATIONS_BASE = 200000;
// An input of 1000 bytes may execute 200000 + 4 * 1000 = 204000 names. Pushing numbers, strings or
// procedures is not counted.
constexpr long MAX_OPERATIONS_PER_BYTE = 4;
constexpr size_t MAX_STACK = 100000;       // operand stack entries
constexpr size_t MAX_GSAVE = 256;          // gsave nesting
// Applied to a single path in add_item and to the painted total in paint. Sub-path markers count
// as items too.
constexpr size_t MAX_PATH_ITEMS = 1000000; // segments held and painted
constexpr double MAX_ARC_DEGREES = 36000;  // one arc: a hundred turns

// Only exec objects run when they are met; the other kinds are pushed as data. The kind other is a
// placeholder for dictionaries and save objects, whose contents are not kept.
enum class vkind { number, literal, exec, proc, array, mark, string, other };

struct value;
using valuelist = std::vector<value>;

struct value {
    vkind kind = vkind::other;
    double num = 0.0;
    std::string name;                   // literal and exec names
    // Shared and const, so dup, def and load copy a pointer instead of the elements, and nobody
    // can alter a body while it runs.
    std::shared_ptr<const valuelist> items;  // procedure body or array elements
};

value number(double v)
{
    value r;
    r.kind = vkind::number;
    r.num = v;
    return r;
}

value simple(vkind k)
{
    value r;
    r.kind = k;
    return r;
}

// Thrown by both the lexer and the interpreter. eps_to_outline catches it and copies the text to
// the report, so nothing after the failing object is run.
struct interp_error {
    std::string what;
};

// ---- Reading tokens --------------------------------------------------------------

bool is_delimiter(char c)
{
    // strchr also finds the terminating zero, so a zero byte counts as a delimiter here; is_space
    // accepts it as well, so it ends a word either way.
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// A single forward pass over a buffer it does not own, which must outlive it. The bounding box
// fields fill up as comments are passed, so they are final only when reading has stopped.
class lexer {
public:
    lexer(const char *p, const char *end) : p_(p), end_(end) {}

    // The next object, false at the end of the data.
    bool next(value &v, int nesting = 0);

    bool has_bbox = false;
    bool has_hires = false;
    double bbox[4] = {0, 0, 0, 0};

private:
    void comment();
    void skip_string();
    void skip_until(const char *close);
    value word(const char *start, const char *stop, bool literal);

    const char *p_;
    const char *end_;
};

// Called with p_ on the '%'. It stops on the line end without consuming it, and next() then skips
// that as white space.
void lexer::comment()
{
    const char *start = p_;
    while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
        p_++;
    std::string line(start, p_);
    double b[4];
    bool hires = line.rfind("%%HiResBoundingBox:", 0) == 0;
    bool plain = line.rfind("%%BoundingBox:", 0) == 0;
    if (!hires && !plain)
        return;
    // A high resolution box replaces a plain one, but not the reverse, and the first valid box of
    // each sort wins over later ones of the same sort.
    if (plain && (has_bbox || has_hires))
        return;
    if (hires && has_hires)
        return;
    // The text is parsed from the std::string copy because sscanf needs a terminating zero, which
    // the section inside the buffer need not have.
    const char *nums = line.c_str() + line.find(':') + 1;
    // "%%BoundingBox: (atend)" fails here without setting has_bbox, so the real values in the
    // trailer are still accepted later.
    if (std::sscanf(nums, "%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) != 4)
        return;
    for (double x : b)
        if (!std::isfinite(x))
            return;
    // Rejected only when neither side has a positive extent. A flat box such as 0 0 100 0 passes,
    // since the scale comes from the longer side.
    if (b[2] <= b[0] && b[3] <= b[1])
        return;
    std::memcpy(bbox, b, sizeof b);
    has_bbox = true;
    has_hires = has_hires || hires;
}

// Entered just after the opening '('. Nested parentheses are balanced by depth, so in "a(b)c)" the
// string ends at the second ')'. A string without an end runs to the end of the data and is not an
// error.
void lexer::skip_string()
{
    int depth = 1;
    while (p_ < end_ && depth > 0) {
        char c = *p_++;
        if (c == '\\') {
            // Skipping the escaped character keeps "\(" and "\)" from changing the depth.
            if (p_ < end_)
                p_++;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth--;
        }
    }
}

// Leaves p_ just after the closing text, or at the end of the data when it does not occur.
void lexer::skip_until(const char *close)
{
    size_t n = std::strlen(close);
    while (p_ < end_) {
        if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, close, n) == 0) {
            p_ += n;
            return;
        }
        p_++;
    }
}

// Tries a plain number, then a radix number, and otherwise makes an executable name. Text that
// only starts like a number, such as "1.2.3" or a lone "-", therefore becomes a name.
value lexer::word(const char *start, const char *stop, bool literal)
{
    std::string text(start, stop);
    value v;
    if (literal) {
        v.kind = vkind::literal;
        v.name = text;
        return v;
    }
    char c = text.empty() ? 'x' : text[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        char *rest = nullptr;
        double d = std::strtod(text.c_str(), &rest);
        if (rest != text.c_str() && *rest == '\0' && std::isfinite(d))
            return number(d);
        // radix numbers: base#digits
        size_t hash = text.find('#');
        // The limit on hash allows one or two digits for the base. For "16#FF", strtod stops at
        // the '#', hash is 2, base is 16, and strtoll reads "FF" as 255.
        if (hash != std::string::npos && hash > 0 && hash < 3) {
            long base = std::strtol(text.c_str(), &rest, 10);
            if (rest == text.c_str() + hash && base >= 2 && base <= 36) {
                const char *digits = text.c_str() + hash + 1;
                long long n = std::strtoll(digits, &rest, static_cast<int>(base));
                if (*digits && *rest == '\0')
                    return number(static_cast<double>(n));
            }
        }
    }
    v.kind = vkind::exec;
    v.name = text;
    return v;
}

// A procedure is read whole by recursion and returned as one object, with nesting counting the
// open braces. String contents are skipped, so a string object carries no text.
bool lexer::next(value &v, int nesting)
{
    for (;;) {
        while (p_ < end_ && is_space(*p_))
            p_++;
        if (p_ >= end_)
            return false;
        char c = *p_;
        if (c == '%') {
            comment();
            continue;
        }
        if (c == '(') {
            p_++;
            skip_string();
            v = simple(vkind::string);
            return true;
        }
        if (c == '<') {
            p_++;
            if (p_ < end_ && *p_ == '<') {
                p_++;
                v = simple(vkind::exec);
                v.name = "<<";
                return true;
            }
            if (p_ < end_ && *p_ == '~') {
                skip_until("~>");
            } else {
                skip_until(">");
            }
            v = simple(vkind::string);
            return true;
        }
        if (c == '>') {
            p_++;
            if (p_ < end_ && *p_ == '>')
                p_++;
            v = simple(vkind::exec);
            v.name = ">>";
            return true;
        }
        if (c == '[' || c == ']') {
            p_++;
            v = simple(vkind::exec);
            v.name = std::string(1, c);
            return true;
        }
        if (c == '{') {
            p_++;
            if (nesting >= MAX_PROC_NESTING)
                throw interp_error{"procedures nested too deeply"};
            auto body = std::make_shared<valuelist>();
            for (;;) {
                while (p_ < end_ && is_space(*p_))
                    p_++;
                if (p_ >= end_)
                    throw interp_error{"unterminated procedure"};
                // Comments are handled in this loop as well, so that a comment just before the
                // closing brace is not followed by a recursive next() that meets the '}' and
                // reports it as unmatched.
                if (*p_ == '%') {
                    comment();
                    continue;
                }
                if (*p_ == '}') {
                    p_++;
                    break;
                }
                value item;
                if (!next(item, nesting + 1))
                    throw interp_error{"unterminated procedure"};
                body->push_back(std::move(item));
            }
            v = simple(vkind::proc);
            v.items = body;
            return true;
        }
        // The loop above consumes the brace that closes a procedure, so one seen here has no
        // opening brace.
        if (c == '}') {
            p_++;
            throw interp_error{"unmatched }"};
        }
        bool literal = false;
        if (c == '/') {
            literal = true;
            p_++;
            if (p_ < end_ && *p_ == '/')  // immediately evaluated name: treated as literal
                p_++;
        }
        const char *start = p_;
        while (p_ < end_ && !is_space(*p_) && !is_delimiter(*p_))
            p_++;
        // The branches above take every other delimiter, so an empty word without a slash means
        // ')'. A slash followed by nothing is allowed and gives a literal with an empty name.
        if (p_ == start && !literal) {  // a stray ')'
            p_++;
            throw interp_error{std::string("syntax error at ") + c};
        }
        v = word(start, p_, literal);
        return true;
    }
}

// ---- Graphics state ----------------------------------------------------------------

// Row-vector matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m applied first, then n.
matrix compose(const matrix &m, const matrix &n)
{
    matrix r;
    r.a = m.a * n.a + m.b * n.c;
    r.b = m.a * n.b + m.b * n.d;
    r.c = m.c * n.a + m.d * n.c;
    r.d = m.c * n.b + m.d * n.d;
    // The translation of m goes through n's linear part before n's own is added. With m scaling by
    // 2 and n moving by (10, 0), the point (1, 0) becomes (2, 0) and then (12, 0).
    r.e = m.e * n.a + m.f * n.c + n.e;
    r.f = m.e * n.b + m.f * n.d + n.f;
    return r;
}

struct path_item {
    int code;  // 0 new sub-path, 1 line, 3 cubic
    // Every segment carries its own start point: a line uses p[0] to p[3], and a cubic uses all
    // eight for start, two control points and end. A new sub-path uses none.
    double p[8];
};

// Copied whole by gsave and rectangle. The copy shares the path vector, so changes to the path
// must go through touch_path or newpath first, or the saved state would change too.
struct gstate {
    matrix ctm;
    std::shared_ptr<std::vector<path_item>> path = std::make_shared<std::vector<path_item>>();
    long serial = 0;     // identifies the path as built so far
    bool has_point = false;
    double cx = 0, cy = 0;   // current point, device space
    double sx = 0, sy = 0;   // start of the current sub-path
    // True while the sub-path has a start point but no segment yet. The marker item is added with
    // the first segment, so repeated movetos leave no empty sub-paths.
    bool pending_start = true;
};

class interpreter {
public:
    // The input size is capped at 2^28, which keeps the budget at about 2^30 and so within a
    // 32-bit long.
    interpreter(std::vector<path_item> &painted, size_t input_size)
        : painted_(painted),
          max_operations_(MAX_OPERATIONS_BASE +
                          MAX_OPERATIONS_PER_BYTE * static_cast<long>(std::min<size_t>(input_size, 1 << 28)))
    {
    }

    void run(lexer &lex)
    {
        value v;
        while (lex.next(v))
            execute(v, 0);
    }

private:
    void execute(const value &v, int depth);
    void call(const std::string &name, int depth);
    bool builtin(const std::string &name);

    // Operand stack.
    void push(value v)
    {
        if (stack_.size() >= MAX_STACK)
            throw interp_error{"operand stack overflow"};
        stack_.push_back(std::move(v));
    }
    value pop()
    {
        if (stack_.empty())
            throw interp_error{"stack underflow"};
        value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }
    double popnum()
    {
        value v = pop();
        if (v.kind != vkind::number)
            throw interp_error{"type check: number expected"};
        return v.num;
    }
    void popn(size_t n)
    {
        // Tested before the subtraction, which would wrap around for an unsigned size.
        if (stack_.size() < n)
            throw interp_error{"stack underflow"};
        stack_.resize(stack_.size() - n);
    }
    // Returns the index of the topmost mark. Callers shrink the stack to that index, which removes
    // the mark along with everything above it.
    size_t to_mark()
    {
        for (size_t i = stack_.size(); i-- > 0;)
            if (stack_[i].kind == vkind::mark)
                return i;
        throw interp_error{"unmatched mark"};
    }

    // Path building, in device space.
    void touch_path()
    {
        if (gs_.path.use_count() > 1)  // shared with a saved state: copy on write
            gs_.path = std::make_shared<std::vector<path_item>>(*gs_.path);
        // A fresh number for each change. A state brought back by grestore has its old serial
        // again, which is how paint recognises a path it has already taken.
        gs_.serial = ++serial_counter_;
    }
    void device(double x, double y, double &dx, double &dy) const
    {
        const matrix &m = gs_.ctm;
        dx = m.a * x + m.c * y + m.e;
        dy = m.b * x + m.d * y + m.f;
    }
    // For relative operators: a distance is scaled and rotated but must not pick up the
    // translation e, f.
    void device_delta(double x, double y, double &dx, double &dy) const
    {
        const matrix &m = gs_.ctm;
        dx = m.a * x + m.c * y;
        dy = m.b * x + m.d * y;
    }
    void add_item(const path_item &it)
    {
        if (gs_.path->size() >= MAX_PATH_ITEMS)
            throw interp_error{"path too long"};
        gs_.path->push_back(it);
    }
    void start_if_pending()
    {
        if (gs_.pending_start) {
            add_item(path_item{0, {}});
            gs_.pending_start = false;
        }
    }
    void moveto(double dx, double dy)
    {
        touch_path();
        gs_.has_point = true;
        gs_.cx = gs_.sx = dx;
        gs_.cy = gs_.sy = dy;
        gs_.pending_start = true;
    }
    void lineto(double dx, double dy)
    {
        if (!gs_.has_point)
            throw interp_error{"no current point"};
        touch_path();
        start_if_pending();
        add_item(path_item{1, {gs_.cx, gs_.cy, dx, dy}});
        gs_.cx = dx;
        gs_.cy = dy;
    }
    void curveto(const double q[6])
    {
        if (!gs_.has_point)
            throw interp_error{"no current point"};
        touch_path();
        start_if_pending();
        add_item(path_item{3, {gs_.cx, gs_.cy, q[0], q[1], q[2], q[3], q[4], q[5]}});
        gs_.cx = q[4];
        gs_.cy = q[5];
    }
    // Adds the closing line only if the current point is away from the start. The start remains
    // the current point, and pending_start makes a following lineto open a new sub-path there.
    void closepath()
    {
        if (!gs_.has_point)
            return;
        touch_path();
        if (!gs_.pending_start && (gs_.cx != gs_.sx || gs_.cy != gs_.sy))
            add_item(path_item{1, {gs_.cx, gs_.cy, gs_.sx, gs_.sy}});
        gs_.cx = gs_.sx;
        gs_.cy = gs_.sy;
        gs_.pending_start = true;
    }
    void newpath()
    {
        // A new vector rather than clear(), because a saved state may still share the old one.
        gs_.path = std::make_shared<std::vector<path_item>>();
        gs_.serial = ++serial_counter_;
        gs_.has_point = false;
        gs_.pending_start = true;
    }
    void paint()
    {
        // In "gsave fill grestore stroke" both operators see the same serial, so the outline is
        // added once. An empty path is tested first and does not use up its serial.
        if (!gs_.path->empty() && painted_serials_.insert(gs_.serial).second) {
            if (painted_.size() + gs_.path->size() > MAX_PATH_ITEMS)
                throw interp_error{"drawing too large"};
            painted_.insert(painted_.end(), gs_.path->begin(), gs_.path->end());
        }
    }
    void rectangle(bool paint_it)
    {
        // Declarators are evaluated from left to right, so the operands come off in reverse order,
        // with the height on top. They are popped even when nothing is painted, to keep the stack
        // balanced.
        double h = popnum(), w = popnum(), y = popnum(), x = popnum();
        if (!paint_it)
            return;
        // The rectangle is built as a temporary path; restoring the state afterwards brings back
        // the caller's path and current point.
        gstate saved = gs_;
        newpath();
        double dx, dy;
        device(x, y, dx, dy);
        moveto(dx, dy);
        device(x + w, y, dx, dy);
        lineto(dx, dy);
        device(x + w, y + h, dx, dy);
        lineto(dx, dy);
        device(x, y + h, dx, dy);
        lineto(dx, dy);
        closepath();
        paint();
        gs_ = saved;
    }
    // The new matrix goes first in compose, so it acts on user coordinates before the existing
    // transformation does.
    void concat(const matrix &m) { gs_.ctm = compose(m, gs_.ctm); }
    // A circular arc around (x, y) from angle a1 to a2 (degrees),
    // counterclockwise or (arcn) clockwise, as cubic pieces of at most 90
    // degrees; a line joins it to the current point.
    void arc(double x, double y, double r, double a1, double a2, bool clockwise)
    {
        // The sweep is brought to the sign of the direction: arc from 90 to 0 gives -90 and
        // becomes 270, while arcn from 0 to 90 gives 90 and becomes -270. A sweep that already has
        // the right sign is kept, even beyond a full turn.
        double sweep = a2 - a1;
        if (!clockwise && sweep < 0) {
            sweep = std::fmod(sweep, 360.0);
            if (sweep < 0)
                sweep += 360;
        } else if (clockwise && sweep > 0) {
            sweep = std::fmod(sweep, 360.0);
            if (sweep > 0)
                sweep -= 360;
        }
        if (!std::isfinite(sweep) || !std::isfinite(r) || std::fabs(sweep) > MAX_ARC_DEGREES)
            throw interp_error{"arc out of range"};
        const double deg = std::numbers::pi / 180.0;
        double t = a1 * deg, dx, dy;
        device(x + r * std::cos(t), y + r * std::sin(t), dx, dy);
        if (gs_.has_point)
            lineto(dx, dy);
        else
            moveto(dx, dy);
        // The small subtraction keeps rounding from adding a piece: 270 degrees gives 3, not 4. A
        // zero sweep gives 0 pieces, so only the joining line or moveto remains, and max() below
        // avoids dividing by zero.
        int pieces = static_cast<int>(std::ceil(std::fabs(sweep) / 90.0 - 1e-9));
        double step = sweep * deg / std::max(pieces, 1);
        // Length of the control arms along the tangent. For a 90 degree piece it is 4/3 * tan(22.5
        // degrees) * r, about 0.5523 r. A clockwise step is negative, which makes k negative and
        // turns the arms round.
        double k = 4.0 / 3.0 * std::tan(step / 4) * r;
        for (int i = 0; i < pieces; i++) {
            double u = t + step;
            double q[6];
            // Points are computed in user space and then transformed, so a circle under an uneven
            // scale comes out as the right ellipse.
            device(x + r * std::cos(t) - k * std::sin(t), y + r * std::sin(t) + k * std::cos(t), q[0],
                   q[1]);
            device(x + r * std::cos(u) + k * std::sin(u), y + r * std::sin(u) - k * std::cos(u), q[2],
                   q[3]);
            device(x + r * std::cos(u), y + r * std::sin(u), q[4], q[5]);
            curveto(q);
            t = u;
        }
    }

    std::vector<value> stack_;
    // One table for all definitions: begin only pops its operand, so def stores here whichever
    // dictionary the program has opened.
    std::map<std::string, value> dict_;
    gstate gs_;
    std::vector<gstate> saved_;
    std::vector<path_item> &painted_;
    std::set<long> painted_serials_;
    long serial_counter_ = 0;
    long operations_ = 0;
    long max_operations_;
};

// A procedure met directly is pushed, not run; it runs when a name defined as that procedure is
// executed.
void interpreter::execute(const value &v, int depth)
{
    if (v.kind != vkind::exec) {
        push(v);
        return;
    }
    if (++operations_ > max_operations_)
        throw interp_error{"too many operations"};
    call(v.name, depth);
}

// Definitions are looked up before the built-in operators, so a program can redefine an operator.
// After "/m {moveto} def", the input "10 20 m" finds the body and runs moveto one level deeper.
void interpreter::call(const std::string &name, int depth)
{
    auto it = dict_.find(name);
    if (it != dict_.end()) {
        const value &def = it->second;
        if (def.kind == vkind::proc) {
            if (depth >= MAX_CALL_DEPTH)
                throw interp_error{"procedures call each other too deeply"};
            // The body may redefine its own name, which replaces the map entry that def refers to.
            auto body = def.items;  // keeps the body alive while it runs
            for (const value &item : *body)
                execute(item, depth + 1);
        } else {
            push(def);
        }
        return;
    }
    builtin(name);  // unknown names are ignored
}

// Returns false for a name it does not know and leaves the stack untouched, so operands meant for
// such a name stay there.
bool interpreter::builtin(const std::string &n)
{
    double dx, dy;
    if (n == "moveto" || n == "rmoveto") {
        double y = popnum(), x = popnum();
        if (n[0] == 'r') {
            if (!gs_.has_point)
                throw interp_error{"no current point"};
            device_delta(x, y, dx, dy);
            moveto(gs_.cx + dx, gs_.cy + dy);
        } else {
            device(x, y, dx, dy);
            moveto(dx, dy);
        }
    } else if (n == "lineto" || n == "rlineto") {
        double y = popnum(), x = popnum();
        if (n[0] == 'r') {
            if (!gs_.has_point)
                throw interp_error{"no current point"};
            device_delta(x, y, dx, dy);
            lineto(gs_.cx + dx, gs_.cy + dy);
        } else {
            device(x, y, dx, dy);
            lineto(dx, dy);
        }
    } else if (n == "curveto" || n == "rcurveto") {
        double u[6];
        // The last operand is on top, so the array is filled from the end.
        for (int i = 5; i >= 0; i--)
            u[i] = popnum();
        double q[6];
        for (int i = 0; i < 6; i += 2) {
            if (n[0] == 'r') {
                if (!gs_.has_point)
                    throw interp_error{"no current point"};
                device_delta(u[i], u[i + 1], dx, dy);
                // All three points are relative to the same current point, which does not move
                // until curveto below has added the segment.
                q[i] = gs_.cx + dx;
                q[i + 1] = gs_.cy + dy;
            } else {
                device(u[i], u[i + 1], q[i], q[i + 1]);
            }
        }
        curveto(q);
    } else if (n == "arc" || n == "arcn") {
        double a2 = popnum(), a1 = popnum(), r = popnum(), y = popnum(), x = popnum();
        arc(x, y, r, a1, a2, n == "arcn");
    } else if (n == "closepath") {
        closepath();
    } else if (n == "newpath") {
        newpath();
    } else if (n == "stroke" || n == "fill" || n == "eofill") {
        // Stroke and fill add the same segments: the path itself is taken, without line width or
        // fill rule.
        paint();
        newpath();
    } else if (n == "clip" || n == "eoclip") {
        // the clip keeps the path; nothing is painted
    } else if (n == "rectfill" || n == "rectstroke") {
        rectangle(true);
    } else if (n == "rectclip") {
        rectangle(false);
    } else if (n == "gsave" || n == "save") {
        if (saved_.size() >= MAX_GSAVE)
            throw interp_error{"gsave nested too deeply"};
        // Copies the state but not the path items; touch_path separates the two when the path next
        // changes.
        saved_.push_back(gs_);
        if (n == "save")
            push(simple(vkind::other));
    } else if (n == "grestore" || n == "restore") {
        if (n == "restore")
            pop();
        if (!saved_.empty()) {
            gs_ = saved_.back();
            saved_.pop_back();
        }
    } else if (n == "grestoreall") {
        if (!saved_.empty()) {
            // Goes back to the outermost saved state and drops all the others.
            gs_ = saved_.front();
            saved_.clear();
        }
    } else if (n == "translate") {
        double y = popnum(), x = popnum();
        concat(matrix{1, 0, 0, 1, x, y});
    } else if (n == "scale") {
        double y = popnum(), x = popnum();
        concat(matrix{x, 0, 0, y, 0, 0});
    } else if (n == "rotate") {
        double deg = popnum();
        double r = deg * std::numbers::pi / 180.0;
        double c = std::cos(r), s = std::sin(r);
        concat(matrix{c, s, -s, c, 0, 0});
    } else if (n == "concat") {
        value m = pop();
        if (m.kind != vkind::array || !m.items || m.items->size() != 6)
            throw interp_error{"type check: matrix expected"};
        double e[6];
        for (int i = 0; i < 6; i++) {
            const value &x = (*m.items)[i];
            if (x.kind != vkind::number)
                throw interp_error{"type check: matrix expected"};
            e[i] = x.num;
        }
        concat(matrix{e[0], e[1], e[2], e[3], e[4], e[5]});
    } else if (n == "currentpoint") {
        if (!gs_.has_point)
            throw interp_error{"no current point"};
        const matrix &m = gs_.ctm;
        // Inverts the transformation to return user coordinates. With a scale of 2 and an x offset
        // of 10, device x 12 gives 12 - 10 = 2, then 2 * 2 / 4 = 1.
        double det = m.a * m.d - m.b * m.c;
        if (det == 0)
            throw interp_error{"singular transformation"};
        double x = gs_.cx - m.e, y = gs_.cy - m.f;
        push(number((m.d * x - m.c * y) / det));
        push(number((-m.b * x + m.a * y) / det));
    } else if (n == "add" || n == "sub" || n == "mul" || n == "div") {
        double b = popnum(), a = popnum();
        double r = n == "add" ? a + b : n == "sub" ? a - b : n == "mul" ? a * b : 0.0;
        if (n == "div") {
            if (b == 0)
                throw interp_error{"undefined result: division by zero"};
            r = a / b;
        }
        if (!std::isfinite(r))
            throw interp_error{"undefined result"};
        push(number(r));
    } else if (n == "neg") {
        push(number(-popnum()));
    } else if (n == "pop") {
        pop();
    } else if (n == "exch") {
        value b = pop(), a = pop();
        push(std::move(b));
        push(std::move(a));
    } else if (n == "dup") {
        value a = pop();
        push(a);
        push(std::move(a));
    } else if (n == "clear") {
        stack_.clear();
    } else if (n == "[" || n == "mark" || n == "<<") {
        push(simple(vkind::mark));
    } else if (n == "]") {
        size_t m = to_mark();
        // Elements start one past the mark. For a stack of 7, mark, 1, 2 the mark is at index 1,
        // the array gets 1 and 2, and the resize leaves 7 below the new array.
        auto items = std::make_shared<valuelist>(stack_.begin() + static_cast<long>(m) + 1,
                                                 stack_.end());
        stack_.resize(m);
        value a = simple(vkind::array);
        a.items = items;
        push(std::move(a));
    } else if (n == ">>") {
        stack_.resize(to_mark());
        push(simple(vkind::other));
    } else if (n == "cleartomark") {
        stack_.resize(to_mark());
    } else if (n == "def") {
        value v = pop();
        value key = pop();
        if (key.kind != vkind::literal)
            throw interp_error{"type check: name expected by def"};
        dict_[key.name] = std::move(v);
    } else if (n == "load") {
        value key = pop();
        // Objects other than names and operators have an empty name, so the lookup is harmless for
        // them and the kind test that follows rejects them.
        auto it = dict_.find(key.name);
        if (key.kind != vkind::literal || it == dict_.end())
            throw interp_error{"undefined name in load"};
        push(it->second);
    } else if (n == "bind") {
        // the procedure stays on the stack as it is
    } else if (n == "dict") {
        popnum();
        push(simple(vkind::other));
    } else if (n == "begin" || n == "setlinewidth" || n == "setgray" || n == "setlinecap" ||
               n == "setlinejoin" || n == "setmiterlimit" || n == "setflat" ||
               n == "setoverprint" || n == "setstrokeadjust") {
        pop();
    } else if (n == "setrgbcolor" || n == "sethsbcolor") {
        popn(3);
    } else if (n == "setcmykcolor") {
        popn(4);
    } else if (n == "setdash") {
        popn(2);
    } else if (n == "userdict" || n == "currentdict" || n == "systemdict" ||
               n == "globaldict") {
        push(simple(vkind::other));
    } else {
        return false;  // end, showpage and everything not interpreted
    }
    return true;
}

}  // namespace

eps_report eps_to_outline(const std::string &data, outline_writer &out)
{
    eps_report report;
    const char *begin = data.data();
    const char *end = begin + data.size();
    // Binary EPS: a 30-byte header with the offset and length of the
    // PostScript section (little-endian).
    const unsigned char *u = reinterpret_cast<const unsigned char *>(begin);
    if (data.size() >= 30 && u[0] == 0xC5 && u[1] == 0xD0 && u[2] == 0xD3 && u[3] == 0xC6) {
        // The top byte is cast to unsigned before shifting, since a value of 128 or more shifted
        // by 24 would not fit a signed int.
        uint32_t off = u[4] | u[5] << 8 | u[6] << 16 | static_cast<uint32_t>(u[7]) << 24;
        uint32_t len = u[8] | u[9] << 8 | u[10] << 16 | static_cast<uint32_t>(u[11]) << 24;
        // The length is compared with what remains after the offset, because adding the two 32-bit
        // fields could wrap around and pass.
        if (off > data.size() || len > data.size() - off) {
            report.error = "binary EPS header points past the end of the file";
            return report;
        }
        begin += off;
        end = begin + len;
    }

    // Only recorded for the caller; the data is interpreted whether or not it starts with "%!".
    report.postscript = end - begin >= 2 && begin[0] == '%' && begin[1] == '!';

    // Declared outside the try block, like the lexer, so that the segments and the bounding box
    // gathered before an error are still there afterwards.
    std::vector<path_item> painted;
    lexer lex(begin, end);
    try {
        interpreter in(painted, static_cast<size_t>(end - begin));
        in.run(lex);
    } catch (const interp_error &e) {
        report.error = e.what;
    } catch (const std::bad_alloc &) {
        report.error = "out of memory";
    }

    outline_map map;
    // Used when there is no usable box: one inch, 72 default PostScript units, becomes 1.
    map.scale = 1.0 / 72.0;
    if (lex.has_bbox) {
        double w = lex.bbox[2] - lex.bbox[0], h = lex.bbox[3] - lex.bbox[1];
        double side = std::max(w, h);
        if (side > 0 && std::isfinite(side)) {
            report.bounding_box = true;
            // The longer side becomes 1 and the offsets cancel the scaled centre. For the box 0 0
            // 200 100 the scale is 0.005, dx is -0.5 and dy is -0.25.
            map.scale = 1.0 / side;
            map.dx = -(lex.bbox[0] + lex.bbox[2]) / 2 * map.scale;
            map.dy = -(lex.bbox[1] + lex.bbox[3]) / 2 * map.scale;
        }
    }
    out.set_map(map);
    for (const path_item &it : painted) {
        bool finite = true;
        // Checks just the coordinates the item uses. Transforming finite operands can still
        // overflow, and such a segment is dropped and not counted.
        for (int i = 0; i < (it.code == 3 ? 8 : it.code == 1 ? 4 : 0); i++)
            finite = finite && std::isfinite(it.p[i]);
        if (!finite)
            continue;
        if (it.code == 0) {
            out.new_subpath();
        } else if (it.code == 1) {
            out.line(it.p[0], it.p[1], it.p[2], it.p[3]);
            report.painted_segments++;
        } else {
            out.cubic(it.p[0], it.p[1], it.p[2], it.p[3], it.p[4], it.p[5], it.p[6], it.p[7]);
            report.painted_segments++;
        }
    }
    return report;
}
