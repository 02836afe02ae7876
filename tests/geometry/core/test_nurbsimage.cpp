/*
 * Writes records to byte images and reads them back, comparing bytes at literal offsets, so a
 * change of field order or width in the layout fails here. distinct_record and distinct_words fill
 * the fields with differing values, since a swap of two fields would go unnoticed if they were
 * equal. An image holds plain numbers where the record in memory has pointers; these travel in
 * nurbs_image_words, which goes into the write next to the record and comes out of the read. The
 * read takes a flag for the byte order and answers 0 when a size is out of bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/nurbsimage.h"

namespace {

// Little-endian values read straight from the bytes.
uint32_t le32(const uint8_t *p)
{
    // Bytes promote to int, so the first three shifts fit, but a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int; hence the cast.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

double le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return std::bit_cast<double>(v);
}

// A record whose every field holds a different value.
nurbs *distinct_record()
{
    nurbs *nu = nurbsalloc(HyperPatch, Animation);
    // The count is just data for the image. Each test using this record sets it back to 1 before
    // nurbsdel, so that a single release frees it.
    nu->refcnt = 3;
    for (int d = 0; d < 3; d++) {
        // Orders 5 to 7 and n 0x30 to 0x32 stay within what nurbs_image_read accepts; larger
        // values could be written but not read back.
        nu->knotv[d] = knotvector{0x10 + d, 5 + d, 0x30 + d, 0x40 + d, nullptr};
    }
    nu->maxpoints = 0x50;
    nu->spare1[0] = 0x51;
    nu->spare1[1] = 0x52;
    nu->spare1[2] = -0x53;
    nu->flags = 0xA000220Fu;
    nu->pad = 0x60;
    nu->pos = 0.625;
    for (int i = 0; i < 6; i++)
        nu->spare2[i] = 100 + i;
    for (int i = 0; i < 12; i++) {
        nu->displaymatrix[i] = 200 + i;
        nu->auxmat[i] = -300.5 - i;
    }
    nu->spare3[0] = 0x71;
    nu->spare3[1] = 0x72;
    return nu;
}

nurbs_image_words distinct_words()
{
    nurbs_image_words w;
    for (int d = 0; d < 3; d++)
        w.knots[d] = 0x1000 + d;
    w.points = 0x2000;
    w.tmppoint = 0x2001;
    w.tags = 0x2002;
    for (int i = 0; i < 8; i++)
        w.links[i] = 400 * (i + 1);
    w.scratch = 0x2003;
    return w;
}

// Field widths of the image in order (for building a big-endian image).
std::vector<int> field_widths()
{
    // The groups take 12 bytes for the head, 60 for three knot vectors, 32, 32 for the links, 16,
    // 240 for thirty doubles and 8, together 400, which the big-endian test compares with
    // NURBS_IMAGE_SIZE.
    std::vector<int> w = {4, 4, 4};
    for (int d = 0; d < 3; d++)
        w.insert(w.end(), {4, 4, 4, 4, 4});
    w.insert(w.end(), {4, 4, 4, 4, 4, 4, 4, 4});  // maxpoints, spare1, points, tmppoint, flags, tags
    for (int i = 0; i < 8; i++)
        w.push_back(4);
    w.insert(w.end(), {4, 4, 8});  // scratch, pad, pos
    for (int i = 0; i < 6 + 12 + 12; i++)
        w.push_back(8);
    w.insert(w.end(), {4, 4});
    return w;
}

}  // namespace

TEST(NurbsImage, FieldOffsetsOfTheFileLayout)
{
    nurbs *nu = distinct_record();
    const nurbs_image_words words = distinct_words();
    uint8_t img[NURBS_IMAGE_SIZE];
    // Filled first so that a field the writer skips shows up as 0xEE bytes instead of whatever the
    // stack held.
    memset(img, 0xEE, sizeof img);
    nurbs_image_write(nu, &words, img);

    EXPECT_EQ(le32(img + 0), static_cast<uint32_t>(HyperPatch));
    EXPECT_EQ(le32(img + 4), static_cast<uint32_t>(Animation));
    EXPECT_EQ(le32(img + 8), 3u);
    for (int d = 0; d < 3; d++) {
        // A knot vector takes five 4-byte fields, so the three start at 12, 32 and 52 and end at
        // 72.
        const uint8_t *kv = img + 12 + 20 * d;
        EXPECT_EQ(le32(kv + 0), 0x10u + d);
        EXPECT_EQ(le32(kv + 4), 5u + d);
        EXPECT_EQ(le32(kv + 8), 0x30u + d);
        EXPECT_EQ(le32(kv + 12), 0x40u + d);
        EXPECT_EQ(le32(kv + 16), 0x1000u + d);
    }
    EXPECT_EQ(le32(img + 72), 0x50u);
    EXPECT_EQ(le32(img + 76), 0x51u);
    EXPECT_EQ(le32(img + 80), 0x52u);
    EXPECT_EQ(le32(img + 84), static_cast<uint32_t>(-0x53));
    EXPECT_EQ(le32(img + 88), 0x2000u);
    EXPECT_EQ(le32(img + 92), 0x2001u);
    EXPECT_EQ(le32(img + 96), 0xA000220Fu);
    EXPECT_EQ(le32(img + 100), 0x2002u);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(le32(img + 104 + 4 * i), 400u * (i + 1)) << "link " << i;
    EXPECT_EQ(le32(img + 136), 0x2003u);
    EXPECT_EQ(le32(img + 140), 0x60u);
    EXPECT_EQ(le64(img + 144), 0.625);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(le64(img + 152 + 8 * i), 100.0 + i);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(le64(img + 200 + 8 * i), 200.0 + i);
        EXPECT_EQ(le64(img + 296 + 8 * i), -300.5 - i);
    }
    EXPECT_EQ(le32(img + 392), 0x71u);
    EXPECT_EQ(le32(img + 396), 0x72u);
    nu->refcnt = 1;
    nurbsdel(nu);
}

TEST(NurbsImage, ReadThenWriteGivesTheSameBytes)
{
    nurbs *nu = distinct_record();
    const nurbs_image_words words = distinct_words();
    uint8_t img[NURBS_IMAGE_SIZE], again[NURBS_IMAGE_SIZE];
    nurbs_image_write(nu, &words, img);

    nurbs *back = nurbsalloc(Curve, Nonoperator);
    nurbs_image_words read;
    nurbs_image_read(back, img, &read, 0);
    nurbs_image_write(back, &read, again);
    EXPECT_EQ(memcmp(img, again, NURBS_IMAGE_SIZE), 0);
    EXPECT_EQ(back->type, HyperPatch);
    EXPECT_EQ(back->knotv[2].reserved, 0x42);
    EXPECT_EQ(back->knotv[2].knots, nullptr);  // pointers are never taken from an image
    EXPECT_EQ(back->points, nullptr);
    EXPECT_EQ(back->Next, nullptr);
    EXPECT_EQ(read.links[5], 2400);
    EXPECT_EQ(read.knots[1], 0x1001u);
    EXPECT_EQ(back->auxmat[11], -311.5);
    back->refcnt = 1;
    nurbsdel(back);

    // Any image with sizes in the limits, NaN payloads and odd bit patterns
    // included, survives a read and a write unchanged.
    std::mt19937 rng(400);
    for (int trial = 0; trial < 50; trial++) {
        for (uint8_t &b : img)
            b = static_cast<uint8_t>(rng());
        for (int d = 0; d < 3; d++) {
            img[12 + 20 * d + 4] = uint8_t(rng() % 12);  // order 0 .. 11
            memset(img + 12 + 20 * d + 5, 0, 3);
            // With n at most 255 in each direction the product is at most 255 x 255 x 255 =
            // 16,581,375, just under the limit of 2^24 = 16,777,216 points, so no trial is refused
            // for its size.
            img[12 + 20 * d + 8] = uint8_t(rng());      // n 0 .. 255
            memset(img + 12 + 20 * d + 9, 0, 3);
        }
        img[72 + 3] = 0;  // maxpoints below 2^24
        img[72 + 2] = 0;
        if (trial % 2)
            memset(img + 144, 0xFF, 8);  // a NaN with every payload bit set
        nurbs *r = nurbsalloc(Curve, Nonoperator);
        ASSERT_EQ(nurbs_image_read(r, img, &read, 0), 1) << trial;
        nurbs_image_write(r, &read, again);
        // Compared as bytes because a NaN is unequal to itself: comparing pos as a double would
        // fail in the odd trials.
        EXPECT_EQ(memcmp(img, again, NURBS_IMAGE_SIZE), 0) << trial;
        r->refcnt = 1;  // the image's count was random
        nurbsdel(r);
    }
    nu->refcnt = 1;
    nurbsdel(nu);
}

// Sizes beyond the kernel's limits are refused before anything is taken from
// the image: products that would wrap, negative sizes, orders beyond the
// evaluation tables, order + n beyond the knot limit.
TEST(NurbsImage, SizesBeyondTheLimitsAreRefused)
{
    // The wrapped product 9,047,396 lies below 2^24 and would pass a check made after the
    // multiplication. 5000 x 5000 is 25,000,000, above 16,777,216. 0x7FFFFFFE + 4 exceeds the
    // largest int32_t, so that sum must not be formed in 32 bits.
    struct Case {
        const char *what;
        int32_t order[3], n[3], maxpoints;
    } cases[] = {
        // 3549513 x 3207291 x 1620364 wraps a 64-bit product to 9,047,396.
        {"product wrapping 64 bits", {2, 2, 2}, {3549513, 3207291, 1620364}, 100},
        {"patch beyond 2^24 points", {0, 4, 4}, {1, 5000, 5000}, 100},
        {"negative n", {0, 0, 4}, {1, 1, -4}, 4},
        {"order beyond 11", {0, 0, 12}, {1, 1, 12}, 12},
        {"order + n beyond the knot limit", {0, 0, 4}, {1, 1, 0x7FFFFFFE}, 4},
        {"maxpoints beyond 2^24", {0, 0, 4}, {1, 1, 4}, 1 << 25},
        {"negative maxpoints", {0, 0, 4}, {1, 1, 4}, -1},
    };
    for (const Case &c : cases) {
        nurbs *src = nurbsalloc(HyperPatch, Nonoperator);
        for (int d = 0; d < 3; d++) {
            // Just the counts are set, with no points or knots allocated for them: the writer
            // stores them as numbers.
            src->knotv[d].order = c.order[d];
            src->knotv[d].n = c.n[d];
        }
        src->maxpoints = c.maxpoints;
        uint8_t img[NURBS_IMAGE_SIZE];
        nurbs_image_write(src, nullptr, img);
        nurbs *r = nurbsalloc(Curve, Nonoperator);
        nurbs_image_words read{};
        // The 77 shows whether a refused read writes to its output before giving up.
        read.points = 77;
        EXPECT_EQ(nurbs_image_read(r, img, &read, 0), 0) << c.what;
        // Nothing was taken over.
        EXPECT_EQ(r->type, Curve) << c.what;
        EXPECT_EQ(r->knotv[KNOT_U].n, 1) << c.what;
        EXPECT_EQ(r->maxpoints, 0) << c.what;
        EXPECT_EQ(read.points, 77u) << c.what;
        nurbsdel(r);
        nurbsdel(src);
    }
    // A tag record with a size beyond the largest tag array.
    netag *t = newnetag(0);
    uint8_t img[NETAG_IMAGE_SIZE];
    // One above 2^24. The record has no such number of tag bytes, so the size goes back to 0 once
    // the image is written.
    t->size = (1 << 24) + 1;
    netag_image_write(t, 1, 0, img);
    t->size = 0;
    int32_t size = 5;
    uint32_t data = 9, next = 9;
    EXPECT_EQ(netag_image_read(t, img, &size, &data, &next, 0), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(data, 9u);
    freenetag(t, 0);
}

TEST(NurbsImage, BigEndianImagesReadTheSameValues)
{
    nurbs *nu = distinct_record();
    const nurbs_image_words words = distinct_words();
    uint8_t img[NURBS_IMAGE_SIZE];
    nurbs_image_write(nu, &words, img);
    size_t off = 0;
    for (int w : field_widths()) {
        // Each field is turned round on its own, since reversing the image as a whole would also
        // change the order of the fields. A double is one field of 8 bytes, not two of 4.
        std::reverse(img + off, img + off + w);
        off += w;
    }
    ASSERT_EQ(off, NURBS_IMAGE_SIZE);
    nurbs *back = nurbsalloc(Curve, Nonoperator);
    nurbs_image_words read;
    nurbs_image_read(back, img, &read, 1);
    EXPECT_EQ(back->oper, Animation);
    EXPECT_EQ(back->flags, 0xA000220Fu);
    EXPECT_EQ(back->knotv[1].n, 0x31);
    EXPECT_EQ(back->pos, 0.625);
    EXPECT_EQ(back->displaymatrix[3], 203.0);
    EXPECT_EQ(back->spare3[1], 0x72);
    EXPECT_EQ(read.links[7], 3200);
    EXPECT_EQ(read.tags, 0x2002u);
    back->refcnt = 1;
    nurbsdel(back);
    nu->refcnt = 1;
    nurbsdel(nu);
}

TEST(NurbsImage, MarkersOfARecord)
{
    // A curve of four points and order 4 keeps its knots in the last direction, so the first knot
    // vector has none and gets marker 0.
    nurbs *nu = newnurbs(0, 0, 4, 0, 0, 4);
    nurbs *next = newnurbs(0, 0, 2, 0, 0, 2);
    nurbslink(nu, SLOT_IN, next, 1, 0);
    nurbsnewtags(nu);
    nurbs_image_words w;
    nurbs_image_markers(nu, &w);
    EXPECT_EQ(w.knots[0], 0u);
    EXPECT_EQ(w.knots[2], 1u);
    EXPECT_EQ(w.points, 1u);
    EXPECT_EQ(w.tmppoint, 0u);
    EXPECT_EQ(w.tags, 1u);
    EXPECT_EQ(w.scratch, 0u);
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        EXPECT_EQ(w.links[nurbs_image_link_index(slot)], slot == SLOT_IN ? 1 : -1) << slot;
    // Slots and link fields are not in the same order: slot 7 has field 5. A slot out of range
    // gives -1, which must not be used as an index.
    EXPECT_EQ(nurbs_image_link_index(7), 5);
    EXPECT_EQ(nurbs_image_link_index(6), 6);
    EXPECT_EQ(nurbs_image_link_index(8), -1);

    uint8_t img[NURBS_IMAGE_SIZE];
    nurbs_image_write(nu, nullptr, img);  // markers taken from the record
    EXPECT_EQ(le32(img + 88), 1u);
    EXPECT_EQ(le32(img + 104 + 4 * 7), 1u);  // In is the last link field
    EXPECT_EQ(le32(img + 104 + 4 * 5), 0xFFFFFFFFu);
    EXPECT_EQ(le32(img + 28), 0u);
    nurbsdel(next);
    nu->refcnt = 1;
    nurbsdel(nu);
}

TEST(NurbsImage, TagRecordImage)
{
    netag *t = newnetag(6);
    // No room remains for a terminating zero, so the name is compared with memcmp over ten bytes.
    memcpy(t->name, "selection1", 10);  // all ten characters used
    t->pad[0] = 0xAB;
    t->pad[1] = 0xCD;
    t->flags = 1;
    uint8_t img[NETAG_IMAGE_SIZE];
    netag_image_write(t, 1, 0, img);
    EXPECT_EQ(memcmp(img, "selection1", 10), 0);
    EXPECT_EQ(img[10], 0xAB);
    EXPECT_EQ(img[11], 0xCD);
    EXPECT_EQ(le32(img + 12), 1u);
    EXPECT_EQ(le32(img + 16), 1u);
    EXPECT_EQ(le32(img + 20), 0u);
    EXPECT_EQ(le32(img + 24), 6u);

    netag *back = newnetag(0);
    int32_t size = 0;
    uint32_t data = 9, next = 9;
    netag_image_read(back, img, &size, &data, &next, 0);
    EXPECT_EQ(memcmp(back->name, "selection1", 10), 0);
    EXPECT_EQ(back->pad[1], 0xCD);
    EXPECT_EQ(back->flags, 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(data, 1u);
    EXPECT_EQ(next, 0u);
    uint8_t again[NETAG_IMAGE_SIZE];
    // The read hands the size out through its own argument, and the record needs it for the second
    // write. back was made without tag bytes, so the size returns to 0 before it is freed.
    back->size = size;
    netag_image_write(back, data, next, again);
    EXPECT_EQ(memcmp(img, again, NETAG_IMAGE_SIZE), 0);
    back->size = 0;

    // Just this field is reversed, so size is the one value worth checking after this read; the
    // others are still little-endian.
    std::reverse(img + 24, img + 28);  // big-endian size
    netag_image_read(back, img, &size, &data, &next, 1);
    EXPECT_EQ(size, 6);
    freenetag(back, 0);
    freenetag(t, 0);
}
