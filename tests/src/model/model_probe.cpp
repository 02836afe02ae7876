// Reads model pairs and prints what was loaded, or saves a loaded pair again,
// for the tests that write and read pairs on their own.
//   model_probe dump <dir> <name>...          each pair, one after the other
//   model_probe resave <dir> <name> <newname>
// dump prints per pair "model <name>", then "empty", "failed", or the
// records in the order they are first met (depth-first, links in field
// order), each as lines of fields with its links as record numbers.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/netag.h"
#include "core/nurbs.h"
#include "model/modelfile.h"

namespace {

// Walks the links recursively, giving each record the next free number on first meeting. The
// number is stored before the links are followed, so a shared record keeps its first number and a
// cycle ends at the index check. With a root whose Operator_nu and Target are both fresh, the root
// is 0, Operator_nu is 1, and Target comes after everything reached through Operator_nu.
void number(const nurbs *nu, std::map<const nurbs *, int> &index, std::vector<const nurbs *> &order)
{
    if (nu == nullptr || index.count(nu))
        return;
    index[nu] = int(order.size());
    order.push_back(nu);
    const nurbs *links[8] = {nu->Operator_nu, nu->Target, nu->Link2,     nu->Trims,
                             nu->Next,        nu->Next2,  nu->Defcurves, nu->In};
    for (const nurbs *l : links)
        number(l, index, order);
}

// Writes one field with its leading space. Zero bytes give "-", so the field count of a line stays
// the same, and p is not read then and may be null.
void hex(const uint8_t *p, size_t n)
{
    printf(" ");
    if (n == 0)
        printf("-");
    for (size_t i = 0; i < n; i++)
        printf("%02x", p[i]);
}

void dump(const nurbs *root)
{
    std::map<const nurbs *, int> index;
    std::vector<const nurbs *> order;
    // All records are numbered before the first is printed, because a links line may name a record
    // that comes later.
    number(root, index, order);
    for (size_t i = 0; i < order.size(); i++) {
        const nurbs *nu = order[i];
        printf("record %zu type %d oper %d refcnt %d flags %u maxpoints %d pad %d spare1 %d %d %d\n",
               i, nu->type, nu->oper, nu->refcnt, nu->flags, nu->maxpoints, nu->pad, nu->spare1[0],
               nu->spare1[1], nu->spare1[2]);
        for (int d = 0; d < 3; d++) {
            const knotvector &kv = nu->knotv[d];
            printf("knotv %d %d %d %d %d", d, kv.flags, kv.order, kv.n, kv.reserved);
            // Nine significant digits are enough to tell any two floats apart; the double fields
            // below take 17 for the same reason.
            if (kv.knots == nullptr)
                printf(" none");
            else
                for (int k = 0; k < kv.order + kv.n; k++)
                    printf(" %.9g", double(kv.knots[k]));
            printf("\n");
        }
        if (nu->points == nullptr) {
            printf("points none\n");
        } else {
            const int32_t n = nurbspointcount(nu);
            printf("points %d", n);
            // Points are printed as stored, with x, y and z not divided by w.
            for (int32_t k = 0; k < n; k++)
                printf(" %.9g %.9g %.9g %.9g", double(nu->points[k].wx), double(nu->points[k].wy),
                       double(nu->points[k].wz), double(nu->points[k].w));
            printf("\n");
        }
        for (const netag *t = nu->tags; t != nullptr; t = t->next) {
            printf("tag");
            // The whole fixed-length name is dumped, so bytes after a terminator show up too.
            hex(reinterpret_cast<const uint8_t *>(t->name), NETAG_NAMELEN);
            printf(" %d %d", t->flags, t->size);
            // A tag without data prints "-" after its stored size, whatever that size is.
            hex(t->data, t->data ? size_t(t->size) : 0);
            printf("\n");
        }
        const nurbs *links[8] = {nu->Operator_nu, nu->Target, nu->Link2,     nu->Trims,
                                 nu->Next,        nu->Next2,  nu->Defcurves, nu->In};
        printf("links");
        // The lookup finds an entry for every non-null link, since number() followed the same
        // eight; -1 stands for null.
        for (const nurbs *l : links)
            printf(" %d", l ? index[l] : -1);
        printf("\npos %.17g\nspare2", nu->pos);
        for (double v : nu->spare2)
            printf(" %.17g", v);
        printf("\ndisplay");
        for (double v : nu->displaymatrix)
            printf(" %.17g", v);
        printf("\naux");
        for (double v : nu->auxmat)
            printf(" %.17g", v);
        printf("\n");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "dump") == 0) {
        for (int i = 3; i < argc; i++) {
            printf("model %s\n", argv[i]);
            // Flushed so that the name is already out if reading this pair ends the process.
            fflush(stdout);
            int32_t failed = 0;
            nurbs *root = read_model_file(argv[2], argv[i], &failed);
            // The flag is tested before the null root, which alone means an empty pair. A failed
            // pair does not stop the loop or change the exit status.
            if (failed)
                printf("failed\n");
            else if (root == nullptr)
                printf("empty\n");
            else
                dump(root);
            nurbsdel(root);
        }
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "resave") == 0) {
        int32_t failed = 0;
        nurbs *root = read_model_file(argv[2], argv[3], &failed);
        // Only a failed read stops here; an empty pair goes on to be written with a null root.
        if (failed)
            return 1;
        const int32_t ok = write_model_file_in(argv[2], argv[4], root, 0);
        nurbsdel(root);
        return ok ? 0 : 1;
    }
    fprintf(stderr, "usage: model_probe dump <dir> <name>... | resave <dir> <name> <newname>\n");
    return 2;
}
