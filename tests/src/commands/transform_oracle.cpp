// Oracle driver for the transformation matrices and the handlers that move
// control points: reads one request per line on standard input and answers
// with one line of numbers (or "refused").
//
//   stream <type> <gain> <dx> <dy>              P of a stream step
//   typed <type> <n> <n values>                 P of typed answers
//   world <16 camera> <0|1> [<16 axis>] <16 P>  M and M2 (32 numbers)
//   move <oper> <nv> <nu> <kv> <ku> <tags> <12 display> <16 M> <points>
//        the points after pre-operation, operation and confirm of
//        "transformation"; tags is a string of 0/1 per point or "-"
//   drag <n> <k> <t> <tags> <16 M> <points>
//        a curve-point drag: the knots, the points after the operation and
//        the tag bytes after the confirm
//
// transform_oracle.py builds the same results with numpy and scipy.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/transformhandlers.h"
#include "commands/transformstream.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "linalg/matrix4.h"
#include "model/nurbsentity.h"

namespace {

void print(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        std::printf("%.9g ", double(v[i]));
}

bool read_floats(std::istream &in, float *v, int n)
{
    for (int i = 0; i < n; i++)
        in >> v[i];
    return bool(in);
}

void set_tags(nurbs *nu, const std::string &tags)
{
    if (tags == "-")
        return;
    nurbsnewtags(nu);
    for (size_t i = 0; i < tags.size() && int(i) < nu->tags->size; i++)
        nu->tags->data[i] = tags[i] == '1' ? NETAG_TAGGED : 0;
}

bool read_points(std::istream &in, nurbs *nu)
{
    const int n = nurbspointcount(nu);
    for (int i = 0; i < n; i++)
        if (!read_floats(in, &nu->points[i].wx, 4))
            return false;
    return true;
}

void print_points(const nurbs *nu)
{
    for (int i = 0; i < nurbspointcount(nu); i++)
        print(&nu->points[i].wx, 4);
}

int request(const std::string &line)
{
    std::istringstream in(line);
    std::string op;
    in >> op;
    matrix4 p, m, m2;
    if (op == "stream") {
        int type;
        double gain, dx, dy;
        in >> type >> gain >> dx >> dy;
        if (!in)
            return 0;
        if (stream_transform_matrix(type, dx, dy, float(gain), p))
            print(p, 16);
        else
            std::printf("refused");
    } else if (op == "axes") {
        int type;
        in >> type;
        if (!in)
            return 0;
        std::printf("%d", int(select_stream_function(type, nullptr)));
    } else if (op == "typed") {
        int type, n;
        in >> type >> n;
        std::vector<double> v(size_t(n > 0 ? n : 0));
        // Read through strtod, which takes "nan" and "inf" as typed.
        for (double &x : v) {
            std::string word;
            in >> word;
            x = std::strtod(word.c_str(), nullptr);
        }
        if (!in)
            return 0;
        if (typed_transform_matrix(type, v.data(), n, p))
            print(p, 16);
        else
            std::printf("refused");
    } else if (op == "world") {
        matrix4 cam, axis;
        int has_axis;
        if (!read_floats(in, cam, 16))
            return 0;
        in >> has_axis;
        if (has_axis && !read_floats(in, axis, 16))
            return 0;
        if (!read_floats(in, p, 16))
            return 0;
        coord_system cs;
        get_coord_system(cam, has_axis ? axis : nullptr, &cs);
        world_transform_matrices(&cs, p, m, m2);
        print(m, 16);
        print(m2, 16);
    } else if (op == "move" || op == "drag") {
        const bool drag = op == "drag";
        int oper = 0, nv = 1, nu_ = 0, kv = 1, ku = 0;
        double t = 0;
        std::string tags;
        if (drag)
            in >> nu_ >> ku >> t >> tags;
        else
            in >> oper >> nv >> nu_ >> kv >> ku >> tags;
        nurbs *nu = newnurbs(1, nv, nu_, 1, kv, ku);
        if (!in || nu == nullptr)
            return 0;
        nu->oper = oper;
        double display[12] = {};
        for (int i = 0; !drag && i < 12; i++)
            in >> display[i];
        for (int i = 0; i < 12; i++)
            if (!drag)
                nu->displaymatrix[i] = display[i];
        if (!read_floats(in, m, 16) || !read_points(in, nu)) {
            nurbsdel(nu);
            return 0;
        }
        set_tags(nu, tags);
        opdata data;
        make_nurbs_opdata(&data, nu, 0);
        transform_data td{};
        td.cell[TD_MATRIX].p = m;
        td.cell[TD_CAMERA_MATRIX].p = m;
        if (drag) {
            td.cell[TD_PICK].p = nu;
            td.cell[TD_PICK + 1].l = PICK_KIND_CURVE_POSITION;
            td.cell[TD_PICK + 4].d = t;
            const knotvector &kvu = nu->knotv[KNOT_U];
            print(kvu.knots, kvu.order + kvu.n);
            std::printf("| ");
            nurbs_pre_trans_edit(&data);
            nurbs_trans_edit(&data, &td);
            print_points(nu);
            nurbs_post_trans_edit(&data, 0);
            std::printf("| ");
            for (int i = 0; nu->tags != nullptr && i < nu->tags->size; i++)
                std::printf("%d ", nu->tags->data[i]);
        } else {
            nurbs_pre_transf(&data);
            nurbs_transf(&data, &td);
            nurbs_post_transf(&data, 0);
            print_points(nu);
        }
        nurbsdel(nu);
    } else {
        return 0;
    }
    std::printf("\n");
    std::fflush(stdout);
    return 1;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line))
        if (!request(line)) {
            std::printf("bad request\n");
            return 1;
        }
    return 0;
}
