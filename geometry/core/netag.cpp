/*
 * Keeps linked lists of byte arrays, one byte per control point, and rebuilds those arrays when
 * rows of points are inserted or deleted. Records and arrays live on the C heap, and nothing is
 * kept between calls outside the lists themselves. Named sets are switched by a flag bit and take
 * effect when mergenetags ORs them into the main array. For a resize, both row functions go
 * through netag_regap, where arrayrangecopy validates the ranges with range_blocks and fills a
 * fresh array before the old one is freed.
 */
#include "core/netag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errlog.h"

namespace {

// A name longer than ten characters matches on its first ten. A null name matches no record, so
// lookups by name then change nothing.
bool name_matches(const netag *tag, const char *name)
{
    return name && strncmp(tag->name, name, NETAG_NAMELEN) == 0;
}

// The blocks of a range copy: leading part and every row block, checked to
// lie inside both arrays. Returns false when any block does not fit.
struct rangeblock {
    int64_t src, dst, len;
};

// Steps may be negative, so blocks can run from the array's end backwards. Example: a new column
// before u = 2 in 3 rows of 4 has src_first 10, dst_first 13, steps -4 and -5, first_len 2,
// row_len 4. The lead 0..1 stays, then 10..11 goes to 13..14, 6..9 to 8..11 and 2..5 to 3..6,
// which leaves 2, 7 and 12 open.
bool range_blocks(const int32_t r[RANGE_WORDS], int32_t dst_count, int32_t src_count,
                  std::vector<rangeblock> &blocks)
{
    const int64_t lead = static_cast<int64_t>(r[RANGE_ROW_LEN]) - r[RANGE_FIRST_LEN];
    // The cap on rows bounds both the block list and the 64-bit positions summed below, which
    // therefore cannot overflow.
    if (lead < 0 || r[RANGE_FIRST_LEN] < 0 || r[RANGE_ROWS] < 0 ||
        r[RANGE_ROWS] > NETAG_MAXSIZE)
        return false;
    blocks.clear();
    blocks.push_back({0, 0, lead});
    int64_t s = r[RANGE_SRC_FIRST], d = r[RANGE_DST_FIRST];
    for (int32_t row = 0; row < r[RANGE_ROWS]; row++) {
        blocks.push_back({s, d, row == 0 ? r[RANGE_FIRST_LEN] : r[RANGE_ROW_LEN]});
        s += r[RANGE_SRC_STEP];
        d += r[RANGE_DST_STEP];
    }
    for (const rangeblock &b : blocks) {
        // An empty block may lie outside the arrays, since the copy skips it as well.
        if (b.len == 0)
            continue;
        if (b.src < 0 || b.dst < 0 || b.src + b.len > src_count || b.dst + b.len > dst_count)
            return false;
    }
    return true;
}

// New size of a tag array of count bytes after the range copy, or -1.
int32_t resized(int32_t count, const int32_t ranges[RANGE_WORDS])
{
    // The first block's shift is taken as the whole change in size: 12 points with src_first 10
    // and dst_first 13 give 15.
    int64_t size =
        static_cast<int64_t>(count) + ranges[RANGE_DST_FIRST] - ranges[RANGE_SRC_FIRST];
    return (size >= 0 && size <= NETAG_MAXSIZE) ? static_cast<int32_t>(size) : -1;
}

}  // namespace

netag *newnetag(int32_t size)
{
    netag *tag = static_cast<netag *>(calloc(1, sizeof(netag)));
    if (!tag) {
        debug_message(1, "newnetag", "cannot allocate");
        return nullptr;
    }
    if (size >= 2) {
        if (size <= NETAG_MAXSIZE)
            tag->data = static_cast<uint8_t *>(calloc(static_cast<size_t>(size), 1));
        // An oversized request leaves data null too, so it shares the message with a failed calloc
        // and the record keeps size 0.
        if (tag->data)
            tag->size = size;
        else
            debug_message(1, "newnetag", "cannot allocate %d tag bytes", size);
    }
    return tag;
}

uint8_t *netagdupdata(const netag *tag)
{
    if (!tag || !tag->data || tag->size < 1)
        return nullptr;
    uint8_t *data = static_cast<uint8_t *>(malloc(static_cast<size_t>(tag->size)));
    if (data)
        memcpy(data, tag->data, static_cast<size_t>(tag->size));
    return data;
}

netag *copynetag(const netag *tag, int32_t flags)
{
    netag *head = nullptr;
    netag **tail = &head;
    for (const netag *t = tag; t; t = (flags & 1) ? t->next : nullptr) {
        netag *c = static_cast<netag *>(malloc(sizeof(netag)));
        if (c) {
            *c = *t;
            // The struct copy brought over the source's pointers. Both are cleared so that
            // freenetag on the partial list after a failure cannot reach the source's records or
            // arrays.
            c->next = nullptr;
            c->data = nullptr;
            if (t->data && t->size > 0) {
                c->data = netagdupdata(t);
                if (!c->data) {
                    free(c);
                    c = nullptr;
                }
            } else {
                c->size = t->data ? t->size : 0;
            }
        }
        if (!c) {
            freenetag(head, 1);
            return nullptr;
        }
        *tail = c;
        tail = &c->next;
    }
    return head;
}

netag *insertnetag(netag *after, netag *list)
{
    if (!after || !list)
        return list;
    netag *last = list;
    while (last->next)
        last = last->next;
    // The tail must take over after's old successor before after->next is overwritten, or the rest
    // of the list would be lost.
    last->next = after->next;
    after->next = list;
    return last;
}

netag *freenetag(netag *tag, int32_t flags)
{
    while (tag) {
        netag *next = tag->next;
        free(tag->data);
        free(tag);
        tag = next;
        if (!(flags & 1))
            break;
    }
    return tag;
}

netag *deletenetag(netag *list, const char *name)
{
    // Holding the address of the link lets the head be removed like any other record. After a
    // removal link stays put, so adjacent matches are caught. The caller must use the returned
    // head, as the old one may be freed.
    netag **link = &list;
    while (*link) {
        netag *t = *link;
        if (name_matches(t, name)) {
            *link = t->next;
            freenetag(t, 0);
        } else {
            link = &t->next;
        }
    }
    return list;
}

int32_t setnetagpoint(netag *tag, int32_t i, int32_t set, int32_t clear)
{
    if (!tag || !tag->data || i < 0 || i >= tag->size)
        return 0;
    // Clear is applied last, so a bit in both masks ends up off.
    tag->data[i] = static_cast<uint8_t>((tag->data[i] | set) & ~clear);
    return tag->data[i];
}

int32_t countnetag(const netag *tag)
{
    if (!tag || !tag->data)
        return 0;
    int32_t c = 0;
    // 0x01 and 0x81 count, while 0x03 does not; nor does 0x80, a point whose tagged bit is parked.
    for (int32_t i = 0; i < tag->size; i++)
        if ((tag->data[i] & (NETAG_TAGGED | NETAG_EXCLUDED)) == NETAG_TAGGED)
            c++;
    return c;
}

void setnetagall(netag *tag, int32_t set, int32_t clear)
{
    if (!tag || !tag->data)
        return;
    for (int32_t i = 0; i < tag->size; i++)
        tag->data[i] = static_cast<uint8_t>((tag->data[i] | set) & ~clear);
}

void setnetagflag(netag *list, const char *name, int32_t on)
{
    for (netag *t = list; t; t = t->next)
        if (name_matches(t, name)) {
            if (on)
                t->flags |= NETAG_ON;
            else
                t->flags &= ~NETAG_ON;
        }
}

int32_t getnetagflag(const netag *list, const char *name)
{
    int32_t on = 0;
    for (const netag *t = list; t; t = t->next)
        if (name_matches(t, name))
            on |= t->flags & NETAG_ON;
    return on;
}

void mergenetags(netag *main, const netag *list)
{
    if (!main || !main->data)
        return;
    // Clearing comes first, so main adds nothing of its own when it is also in the list. Points
    // beyond a shorter set get no bits from it.
    memset(main->data, 0, static_cast<size_t>(main->size));
    for (const netag *t = list; t; t = t->next) {
        if (!(t->flags & NETAG_ON) || !t->data)
            continue;
        int32_t n = t->size < main->size ? t->size : main->size;
        for (int32_t i = 0; i < n; i++)
            main->data[i] |= t->data[i];
    }
}

void savenetagbits(netag *tag, int32_t save, int32_t bits)
{
    if (!tag || !tag->data)
        return;
    for (int32_t i = 0; i < tag->size; i++) {
        uint8_t &b = tag->data[i];
        // One saved bit stands for the whole mask, so restoring sets every bit of it. With bits
        // 0x01, 0x03 is saved as 0x82 and comes back as 0x03.
        if (save) {
            if (b & bits)
                b = static_cast<uint8_t>((b & ~bits) | NETAG_SAVED);
        } else if (b & NETAG_SAVED) {
            b = static_cast<uint8_t>((b | bits) & ~NETAG_SAVED);
        }
    }
}

int32_t arrayrangecopy(void *dst, int32_t dst_count, const void *src, int32_t src_count,
                       int32_t elemsize, const int32_t ranges[RANGE_WORDS])
{
    if (!dst || !src || !ranges || elemsize < 1 || dst_count < 0 || src_count < 0)
        return 0;
    std::vector<rangeblock> blocks;
    // All blocks are checked before the first memcpy, so a refusal leaves dst untouched.
    if (!range_blocks(ranges, dst_count, src_count, blocks))
        return 0;
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    const size_t e = static_cast<size_t>(elemsize);
    for (const rangeblock &b : blocks)
        if (b.len > 0)
            memcpy(d + static_cast<size_t>(b.dst) * e, s + static_cast<size_t>(b.src) * e,
                   static_cast<size_t>(b.len) * e);
    return 1;
}

namespace {

// Gives every record of the list a new array of the size after the change
// with the old bytes copied by the ranges (new bytes zero). Stops at the
// first record that cannot be done, leaving it and the rest as they were.
int32_t netag_regap(netag *list, int32_t count, const int32_t ranges[RANGE_WORDS])
{
    if (!ranges)
        return 0;
    const int32_t size = resized(count, ranges);
    for (netag *t = list; t; t = t->next) {
        // Records without an array are passed over, and a bad new size fails only once a record
        // with an array is met.
        if (!t->data)
            continue;
        if (size < 0)
            return 0;
        // The extra byte keeps the request above zero when the new size is 0, so a null result
        // means failure.
        uint8_t *data = static_cast<uint8_t *>(calloc(static_cast<size_t>(size) + 1, 1));
        if (!data)
            return 0;
        // The source bound is the record's own size, not count. On failure the records already
        // handled keep their new arrays.
        if (!arrayrangecopy(data, size, t->data, t->size, 1, ranges)) {
            free(data);
            return 0;
        }
        free(t->data);
        t->data = data;
        t->size = size;
    }
    return 1;
}

}  // namespace

int32_t netaginsertrows(netag *list, int32_t count, const int32_t ranges[RANGE_WORDS])
{
    return netag_regap(list, count, ranges);
}

// Closing a gap copies into a fresh array too: the blocks of a deletion may
// overlap when moved within one array.
int32_t netagdeleterows(netag *list, int32_t count, const int32_t ranges[RANGE_WORDS])
{
    return netag_regap(list, count, ranges);
}

void netagprint(const netag *list)
{
    for (const netag *t = list; t; t = t->next) {
        // The name is not terminated when it uses all ten characters.
        printf("tag name \"%.*s\" flags %d\n", NETAG_NAMELEN, t->name, t->flags);
        for (int32_t i = 0; t->data && i < t->size; i++)
            printf("%d ", t->data[i]);
        printf("\n");
    }
}
