/*
 * Exercises netag records, which hold one byte per point, a short name, flags and a next link, by
 * building small chains and comparing their bytes after each call. tag_with makes a record from
 * literal bytes and bytes_of reads them back. Ownership follows next: freenetag with 1 releases
 * the chain from that record on, while with 0 it releases one record and returns its successor.
 * The row tests pass tables of block moves that insert or remove points, and the byte arrays must
 * change size to match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/netag.h"

namespace {

// The list needs two bytes or more, since newnetag leaves data null for a count of 1 and the loop
// would write through it. The name field is zeroed first, so a short name is padded, while one of
// NETAG_NAMELEN characters fills the field with no terminator.
netag *tag_with(std::initializer_list<uint8_t> bytes, const char *name = "")
{
    netag *t = newnetag(static_cast<int32_t>(bytes.size()));
    int i = 0;
    for (uint8_t b : bytes)
        t->data[i++] = b;
    memset(t->name, 0, NETAG_NAMELEN);
    memcpy(t->name, name, std::min<size_t>(strlen(name), NETAG_NAMELEN));
    return t;
}

// Widened to int so that a result compares directly with a braced vector of ints. A record without
// an array has size 0 and gives an empty vector.
std::vector<int> bytes_of(const netag *t)
{
    return std::vector<int>(t->data, t->data + t->size);
}

}  // namespace

TEST(NeTag, NewRecords)
{
    netag *small = newnetag(1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->data, nullptr);
    EXPECT_EQ(small->size, 0);
    EXPECT_EQ(setnetagpoint(small, 0, 1, 0), 0);
    EXPECT_EQ(countnetag(small), 0);
    freenetag(small, 0);

    netag *t = newnetag(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 5);
    EXPECT_EQ(bytes_of(t), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(memcmp(t->name, "\0\0\0\0", 4), 0);
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(setnetagpoint(t, 2, 0x03, 0), 0x03);
    // The third argument holds the bits to set and the fourth the bits to clear: 0x03 without 0x01
    // is 0x02, and adding 0x80 gives 0x82.
    EXPECT_EQ(setnetagpoint(t, 2, 0x80, 0x01), 0x82);
    EXPECT_EQ(setnetagpoint(t, 5, 1, 0), 0);
    EXPECT_EQ(setnetagpoint(t, -1, 1, 0), 0);
    EXPECT_EQ(setnetagpoint(nullptr, 0, 1, 0), 0);
    // Point 2 goes from 0x82 to 0x03, as 0x80 is cleared and 0x01 set; the zero bytes become 1.
    setnetagall(t, 0x01, 0x80);
    EXPECT_EQ(bytes_of(t), (std::vector<int>{1, 1, 3, 1, 1}));
    freenetag(t, 0);

    testing::internal::CaptureStderr();
    netag *huge = newnetag(0x7fffffff);  // array refused, the record stays
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->data, nullptr);
    EXPECT_EQ(huge->size, 0);
    freenetag(huge, 0);
}

TEST(NeTag, CountSaveAndRestore)
{
    netag *t = tag_with({0x01, 0x03, 0x00, 0x81});
    // Three bytes have bit 0x01, yet the count is 2, because 0x81 also carries 0x80 and is left
    // out.
    EXPECT_EQ(countnetag(t), 2);
    freenetag(t, 0);

    netag *s = tag_with({0x01, 0x02, 0x03});
    // Saving moves bit 0x01 up to 0x80, so 0x03 becomes 0x82 and 0x02 is untouched. The call with
    // 0 moves it back, which restores the starting bytes.
    savenetagbits(s, 1, 0x01);
    EXPECT_EQ(bytes_of(s), (std::vector<int>{0x80, 0x02, 0x82}));
    savenetagbits(s, 0, 0x01);
    EXPECT_EQ(bytes_of(s), (std::vector<int>{0x01, 0x02, 0x03}));
    freenetag(s, 0);
}

TEST(NeTag, MergeTakesOnlySetsThatAreOn)
{
    netag *main = tag_with({0x01, 0x01, 0x00});
    netag *first = tag_with({0x01, 0x00, 0x00}, "first");
    netag *second = tag_with({0x00, 0x01, 0x03}, "second");
    insertnetag(main, first);
    insertnetag(first, second);
    setnetagflag(main, "second", 1);
    EXPECT_EQ(getnetagflag(main, "second"), 1);
    EXPECT_EQ(getnetagflag(main, "first"), 0);
    // The merge replaces bytes and does not OR them: point 0 is 1 in main but ends as 0, the value
    // in second. The set named first is off, so its 1 at that point has no effect.
    mergenetags(main, main->next);
    EXPECT_EQ(bytes_of(main), (std::vector<int>{0x00, 0x01, 0x03}));
    setnetagflag(main, "second", 0);
    EXPECT_EQ(getnetagflag(main, "second"), 0);
    EXPECT_EQ(freenetag(main, 1), nullptr);
}

TEST(NeTag, NamesCompareOverTenCharacters)
{
    netag *a = tag_with({0, 0}, "abcdefghij");  // ten characters: no terminator
    netag *b = tag_with({0, 0}, "abcdefghi");
    a->next = b;
    // Characters after the tenth are ignored, so this matches a. The nine-character name differs
    // from a at the tenth position, terminator against 'j', and so reaches b.
    setnetagflag(a, "abcdefghijXYZ", 1);
    EXPECT_EQ(a->flags, NETAG_ON);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(getnetagflag(a, "abcdefghi"), 0);
    setnetagflag(a, "abcdefghi", 1);
    EXPECT_EQ(b->flags, NETAG_ON);

    testing::internal::CaptureStdout();
    netagprint(a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tag name \"abcdefghij\" flags 1\n0 0 \n"
              "tag name \"abcdefghi\" flags 1\n0 0 \n");

    // Deleting the head frees a, so the chain can be used only through the returned pointer from
    // here on.
    netag *rest = deletenetag(a, "abcdefghij");
    EXPECT_EQ(rest, b);
    EXPECT_EQ(deletenetag(rest, "abcdefghi"), nullptr);
}

TEST(NeTag, CopyInsertAndFree)
{
    netag *a = tag_with({1, 2}, "a");
    netag *b = tag_with({3, 4, 5}, "b");
    netag *c = tag_with({6, 7}, "c");
    a->next = c;
    EXPECT_EQ(insertnetag(a, b), b);  // a, b, c
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    // Neither call with a null argument disturbs the links; the chain copy below still finds a, b
    // and c.
    EXPECT_EQ(insertnetag(nullptr, b), b);
    EXPECT_EQ(insertnetag(a, nullptr), nullptr);

    netag *one = copynetag(a, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->next, nullptr);
    EXPECT_NE(one->data, a->data);
    EXPECT_EQ(bytes_of(one), (std::vector<int>{1, 2}));
    netag *all = copynetag(a, 1);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(all->next, nullptr);
    ASSERT_NE(all->next->next, nullptr);
    EXPECT_EQ(bytes_of(all->next), (std::vector<int>{3, 4, 5}));
    EXPECT_STREQ(all->next->next->name, "c");
    all->next->data[0] = 9;
    EXPECT_EQ(b->data[0], 3);
    EXPECT_EQ(copynetag(nullptr, 1), nullptr);

    uint8_t *dup = netagdupdata(b);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup[2], 5);
    free(dup);

    EXPECT_EQ(freenetag(one, 0), nullptr);
    EXPECT_EQ(freenetag(all, 1), nullptr);
    EXPECT_EQ(freenetag(a, 1), nullptr);
}

TEST(NeTag, FreeReturnsTheNextRecord)
{
    netag *a = tag_with({1, 2}), *b = tag_with({3, 4});
    a->next = b;
    EXPECT_EQ(freenetag(a, 0), b);
    EXPECT_EQ(freenetag(b, 1), nullptr);
}

TEST(NeTag, RowsOpenAndCloseInStepWithThePoints)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> before;
        // In "patch u" the first block takes 2 points from index 4 to 6. The steps -3 and -4 then
        // lead to index 1 and 2, where the second block moves 3 points. Indexes 1 and 5 are left
        // as the zeroed new column.
        int32_t ranges[RANGE_WORDS];
        std::vector<int> after;
    } inserts[] = {
        // Curve of 4 points, 2 columns at 1.
        {"curve", {1, 2, 3, 4}, {1, 3, 0, 0, 1, 3, 4}, {1, 0, 0, 2, 3, 4}},
        // Patch 3 x 2, one column at 1 (u): blocks from the last row back.
        {"patch u", {1, 2, 3, 4, 5, 6}, {4, 6, -3, -4, 2, 2, 3}, {1, 0, 2, 3, 4, 0, 5, 6}},
        // Patch 2 x 2, one row at 1 (v).
        {"patch v", {1, 2, 3, 4}, {2, 4, 0, 0, 1, 2, 4}, {1, 2, 0, 0, 3, 4}},
    };
    for (Case &c : inserts) {
        netag *main = newnetag(static_cast<int32_t>(c.before.size()));
        memcpy(main->data, c.before.data(), c.before.size());
        main->next = newnetag(static_cast<int32_t>(c.before.size()));
        const int32_t count = main->size;
        ASSERT_EQ(netaginsertrows(main, count, c.ranges), 1) << c.what;
        EXPECT_EQ(bytes_of(main), c.after) << c.what;
        EXPECT_EQ(main->next->size, static_cast<int32_t>(c.after.size())) << c.what;
        freenetag(main, 1);
    }

    struct Del {
        const char *what;
        std::vector<uint8_t> before;
        int32_t ranges[RANGE_WORDS];
        std::vector<int> after;
    } deletes[] = {
        {"curve", {1, 0, 0, 2, 3, 4}, {3, 1, 0, 0, 1, 3, 4}, {1, 2, 3, 4}},
        // The mirror of the patch insertion: its blocks overlap in one array.
        {"patch u", {1, 0, 2, 3, 4, 0, 5, 6}, {6, 4, -4, -3, 2, 2, 3}, {1, 2, 3, 4, 5, 6}},
        {"patch v", {1, 2, 0, 0, 3, 4}, {4, 2, 0, 0, 1, 2, 4}, {1, 2, 3, 4}},
    };
    // In "patch u" the first block writes 5 and 6 to indexes 4 and 5, but index 4 still holds the
    // 4 that the second block reads from indexes 2 to 4. Copying the blocks in turn within one
    // array would lose it.
    for (Del &c : deletes) {
        netag *t = newnetag(static_cast<int32_t>(c.before.size()));
        memcpy(t->data, c.before.data(), c.before.size());
        ASSERT_EQ(netagdeleterows(t, t->size, c.ranges), 1) << c.what;
        EXPECT_EQ(bytes_of(t), c.after) << c.what;
        freenetag(t, 0);
    }
}

TEST(NeTag, RangesOutsideTheArrayAreRefused)
{
    netag *t = tag_with({1, 2, 3, 4});
    // Five points from index 1 would end at 6 in an array of 4. A refused call must leave bytes
    // and size as they were.
    const int32_t past_end[RANGE_WORDS] = {1, 3, 0, 0, 1, 5, 6};
    const int32_t negative[RANGE_WORDS] = {-2, 0, 0, 0, 1, 3, 4};
    const int32_t shrink_past[RANGE_WORDS] = {3, 1, 0, 0, 1, 9, 10};
    EXPECT_EQ(netaginsertrows(t, 4, past_end), 0);
    EXPECT_EQ(netaginsertrows(t, 4, negative), 0);
    EXPECT_EQ(netagdeleterows(t, 4, shrink_past), 0);
    EXPECT_EQ(bytes_of(t), (std::vector<int>{1, 2, 3, 4}));
    uint8_t dst[4];
    EXPECT_EQ(arrayrangecopy(dst, 4, t->data, 4, 1, past_end), 0);
    freenetag(t, 0);

    // The same copy moves whole points.
    const float src[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
    float out[5][4] = {};
    // Points before index 2 are copied too, since source and destination differ here; out[2] is
    // the gap and keeps its zeros.
    const int32_t at2[RANGE_WORDS] = {2, 3, 0, 0, 1, 2, 4};
    ASSERT_EQ(arrayrangecopy(out, 5, src, 4, sizeof(src[0]), at2), 1);
    EXPECT_EQ(out[1][0], 2.0f);
    EXPECT_EQ(out[2][0], 0.0f);
    EXPECT_EQ(out[3][3], 3.0f);
    EXPECT_EQ(out[4][0], 4.0f);
}
