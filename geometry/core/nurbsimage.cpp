/*
 * Converts NURBS and tag records to and from fixed-size byte images. Writer and reader each visit
 * the fields in one fixed sequence, so the call order is the file layout and the two must change
 * together. Pointers travel as separate words: the writer takes them from the caller or derives
 * markers, and the reader hands them back without touching the record's own pointers. Both readers
 * decode into locals and check sizes first, so a refused image leaves the caller's data unchanged.
 */
#include "core/nurbsimage.h"

#include <cstring>

#include "base/byteorder.h"
#include "base/sizecheck.h"

// Hands out addresses rather than values, so a caller can read or replace links by index. The last
// three entries are slots 7, 6 and 5, because the struct declares Next2 before Defcurves and In.
void nurbs_link_fields(nurbs *nu, nurbs **out[8])
{
    out[0] = &nu->Operator_nu;
    out[1] = &nu->Target;
    out[2] = &nu->Link2;
    out[3] = &nu->Trims;
    out[4] = &nu->Next;
    out[5] = &nu->Next2;
    out[6] = &nu->Defcurves;
    out[7] = &nu->In;
}

int32_t nurbs_image_link_index(int32_t slot)
{
    // Slot numbers of the fields in field order are 0, 1, 2, 3, 4, 7, 6, 5.
    static constexpr int32_t index_of_slot[8] = {0, 1, 2, 3, 4, 7, 6, 5};
    return (slot >= 0 && slot < 8) ? index_of_slot[slot] : -1;
}

void nurbs_image_markers(const nurbs *nu, nurbs_image_words *words)
{
    for (int d = 0; d < 3; d++)
        words->knots[d] = nu->knotv[d].knots ? 1 : 0;
    words->points = nu->points ? 1 : 0;
    // tmppoint and scratch are written as 0 even when set, as they hold working state only.
    words->tmppoint = 0;
    words->tags = nu->tags ? 1 : 0;
    nurbs **links[8];
    // The cast is needed only because the helper returns writable addresses; the links are just
    // read here.
    nurbs_link_fields(const_cast<nurbs *>(nu), links);
    for (int i = 0; i < 8; i++)
        words->links[i] = *links[i] ? 1 : -1;
    words->scratch = 0;
}

void nurbs_image_write(const nurbs *nu, const nurbs_image_words *words,
                       uint8_t image[NURBS_IMAGE_SIZE])
{
    nurbs_image_words own;
    if (!words) {
        nurbs_image_markers(nu, &own);
        words = &own;
    }
    // Offsets follow from the widths written: 12 bytes of header plus three 20-byte knot vectors
    // put maxpoints at 72, and the two closing spare3 words at 392 end the image at 400.
    bytewriter w(image, NURBS_IMAGE_SIZE);
    w.i32(nu->type);
    w.i32(nu->oper);
    w.i32(nu->refcnt);
    for (int d = 0; d < 3; d++) {
        const knotvector &kv = nu->knotv[d];
        w.i32(kv.flags);
        w.i32(kv.order);
        w.i32(kv.n);
        w.i32(kv.reserved);
        w.u32(words->knots[d]);
    }
    w.i32(nu->maxpoints);
    for (int32_t s : nu->spare1)
        w.i32(s);
    w.u32(words->points);
    w.u32(words->tmppoint);
    w.u32(nu->flags);
    w.u32(words->tags);
    for (int32_t l : words->links)
        w.i32(l);
    w.u32(words->scratch);
    w.i32(nu->pad);
    w.f64(nu->pos);
    for (double d : nu->spare2)
        w.f64(d);
    for (double d : nu->displaymatrix)
        w.f64(d);
    for (double d : nu->auxmat)
        w.f64(d);
    for (int32_t s : nu->spare3)
        w.i32(s);
}

namespace {

// Mirrors nurbs_image_write call for call; a field added, dropped or moved in one shifts
// everything after it in the other.
bool read_fields(nurbs *nu, const uint8_t image[NURBS_IMAGE_SIZE], nurbs_image_words *words,
                 int32_t swapped)
{
    bytereader r(image, NURBS_IMAGE_SIZE, swapped != 0);
    nu->type = r.i32();
    nu->oper = r.i32();
    nu->refcnt = r.i32();
    for (int d = 0; d < 3; d++) {
        knotvector &kv = nu->knotv[d];
        kv.flags = r.i32();
        kv.order = r.i32();
        kv.n = r.i32();
        kv.reserved = r.i32();
        words->knots[d] = r.u32();
    }
    nu->maxpoints = r.i32();
    for (int32_t &s : nu->spare1)
        s = r.i32();
    words->points = r.u32();
    words->tmppoint = r.u32();
    nu->flags = r.u32();
    words->tags = r.u32();
    for (int32_t &l : words->links)
        l = r.i32();
    words->scratch = r.u32();
    nu->pad = r.i32();
    nu->pos = r.f64();
    for (double &d : nu->spare2)
        d = r.f64();
    for (double &d : nu->displaymatrix)
        d = r.f64();
    for (double &d : nu->auxmat)
        d = r.f64();
    for (int32_t &s : nu->spare3)
        s = r.i32();
    return true;
}

}  // namespace

bool nurbs_image_sizes_ok(const nurbs *nu)
{
    int64_t n[3];
    for (int d = 0; d < 3; d++) {
        const knotvector &kv = nu->knotv[d];
        if (kv.order < 0 || kv.order > KNOT_MAXORDER || kv.n < 0 || kv.n > HPOINT_MAXCOUNT ||
            int64_t(kv.order) + kv.n > KNOT_MAXCOUNT)
            return false;
        n[d] = kv.n;
    }
    int64_t count;
    // A zero n marks an unused direction and must not zero the product: n of (0, 4, 5) counts 20
    // points, (0, 0, 5) counts 5.
    if (n[KNOT_W] != 0)
        count = sizeproduct(n[KNOT_W], n[KNOT_V], n[KNOT_U], HPOINT_MAXCOUNT);
    else if (n[KNOT_V] != 0)
        count = sizeproduct(n[KNOT_V], n[KNOT_U], HPOINT_MAXCOUNT);
    else
        count = n[KNOT_U];
    return count >= 0 && nu->maxpoints >= 0 && nu->maxpoints <= HPOINT_MAXCOUNT;
}

int32_t nurbs_image_read(nurbs *nu, const uint8_t image[NURBS_IMAGE_SIZE],
                         nurbs_image_words *words, int32_t swapped)
{
    // Read into a copy: the record changes only when the sizes are sound.
    nurbs copy = *nu;
    nurbs_image_words w{};
    if (!read_fields(&copy, image, &w, swapped) || !nurbs_image_sizes_ok(&copy))
        return 0;
    *nu = copy;
    *words = w;
    return 1;
}


void netag_image_write(const netag *tag, uint32_t data_marker, uint32_t next_marker,
                       uint8_t image[NETAG_IMAGE_SIZE])
{
    bytewriter w(image, NETAG_IMAGE_SIZE);
    w.bytes(tag->name, NETAG_NAMELEN);
    w.bytes(tag->pad, 2);
    w.i32(tag->flags);
    w.u32(data_marker);
    w.u32(next_marker);
    w.i32(tag->size);
}

int32_t netag_image_read(netag *tag, const uint8_t image[NETAG_IMAGE_SIZE], int32_t *size,
                         uint32_t *data_marker, uint32_t *next_marker, int32_t swapped)
{
    bytereader r(image, NETAG_IMAGE_SIZE, swapped != 0);
    netag t = *tag;
    r.bytes(t.name, NETAG_NAMELEN);
    r.bytes(t.pad, 2);
    t.flags = r.i32();
    // Declarators are initialized left to right, so data is read before next, as written.
    const uint32_t data = r.u32(), next = r.u32();
    const int32_t s = r.i32();
    if (s < 0 || s > NETAG_MAXSIZE)
        return 0;
    // Only these fields are copied back; the size goes to the caller, not into the tag.
    std::memcpy(tag->name, t.name, sizeof t.name);
    std::memcpy(tag->pad, t.pad, sizeof t.pad);
    tag->flags = t.flags;
    *data_marker = data;
    *next_marker = next;
    *size = s;
    return 1;
}
