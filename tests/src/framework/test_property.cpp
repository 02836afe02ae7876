// Properties and operation data.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/property.h"

namespace {

TEST(Property, RegisteringANameTwiceKeepsOneRecord)
{
    int32_t first = add_property("prop_twice");
    int32_t next = add_property("prop_after");
    EXPECT_EQ(next, first + 1);
    EXPECT_EQ(add_property("prop_twice"), first);
    // Counts by walking the list, since a lookup by name stops at one record and would hide a
    // duplicate.
    int records = 0;
    for (property *p = property_list(); p != nullptr; p = p->next)
        records += strcmp(p->name, "prop_twice") == 0;
    EXPECT_EQ(records, 1);
    EXPECT_EQ(property_list()->id, next); // newest first
    EXPECT_EQ(property_id("prop_twice"), first);
    EXPECT_EQ(property_by_id(first), find_property("prop_twice"));
    // An unknown name gives -1 as id, while a lookup that returns a record gives null.
    EXPECT_EQ(property_id("prop_never"), -1);
    EXPECT_EQ(property_by_id(-5), nullptr);
}

TEST(Property, NamesAreStoredAndComparedOnNineteenCharacters)
{
    const char *longer = "abcdefghijklmnopqrsTUVWXY"; // 25 characters
    int32_t id = add_property(longer);
    property *p = find_property(longer);
    ASSERT_NE(p, nullptr);
    // The letters a to s are 19 characters; the rest of the name is cut off when it is stored.
    EXPECT_STREQ(p->name, "abcdefghijklmnopqrs");
    EXPECT_EQ(property_id("abcdefghijklmnopqrs"), id);
    EXPECT_EQ(property_id("abcdefghijklmnopqrsZZZ"), id);
    // A name that differs only after its nineteenth character is taken for the existing property,
    // so it gets that id and no new record.
    EXPECT_EQ(add_property("abcdefghijklmnopqrs_other"), id);
}

TEST(Property, DeletingAMissingPropertySaysSo)
{
    add_property("prop_gone");
    del_property("prop_gone");
    EXPECT_EQ(find_property("prop_gone"), nullptr);
    // The capture starts after the first deletion, so only the second one has to account for the
    // output.
    testing::internal::CaptureStdout();
    del_property("prop_gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "del_property : cannot find property \"prop_gone\"\n");
}

TEST(Opdata, CopiedClearedAndComparedOnAllFortyBytes)
{
    opdata a;
    // Fills the whole record with a non-zero pattern, so that bytes missed by a copy or a clear
    // can be noticed.
    memset(&a, 0x5a, sizeof a);
    opdata b;
    copy_opdata(&b, &a);
    EXPECT_EQ(equal_opdata(&a, &b), 1);
    // A change in the upper half of a cell counts.
    reinterpret_cast<unsigned char *>(&b.cell[4])[7] ^= 1;
    // Byte 7 of cell 4 has offset 4 * 8 + 7 = 39, the last of the forty, so the comparison has to
    // run to the very end.
    EXPECT_EQ(equal_opdata(&a, &b), 0);

    // A null source clears the destination. It held the pattern before, so the zeros come from
    // this call.
    copy_opdata(&b, nullptr);
    opdata zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&b, &zero, sizeof b), 0);
    clear_opdata(&a);
    EXPECT_EQ(memcmp(&a, &zero, sizeof a), 0);

    // A pointer and a double each fill a whole cell on this machine.
    b.cell[0].p = &a;
    b.cell[1].d = 0.125;
    opdata c;
    copy_opdata(&c, &b);
    EXPECT_EQ(c.cell[0].p, &a);
    EXPECT_EQ(c.cell[1].d, 0.125);
}

} // namespace
