// The table of widgets by name: hashing, probing and a full table.
#include <gtest/gtest.h>

#include <string>

#include "x/widgetnames.h"

namespace {

// Checks the table that finds a widget by its name, from the hash up to a table with no free slot.
// Names are searched for by their hash value, so that collisions can be forced at chosen slots.
// Entering and looking up must follow the same probe path: from the home slot onwards, past the
// end to slot 0, until the name or a free slot is met. The table is shared by the whole process,
// so the fixture clears it around each test.
Widget fake(int i)
{
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// A name of the form prefix + number whose home slot is `slot`.
std::string name_with_home(int slot, const std::string &prefix, int skip = 0)
{
    // The slot must lie below WIDGET_NAME_HASH_SIZE, or the search never ends. skip is lowered
    // only on a hit, so skip = 1 gives the second fitting name.
    for (int i = 0;; i++) {
        std::string n = prefix + std::to_string(i);
        if (widget_name_hash(n.c_str(), WIDGET_NAME_HASH_SIZE) == slot && skip-- == 0)
            return n;
    }
}

class WidgetNames : public ::testing::Test {
  protected:
    void SetUp() override { clear_widget_names(); }
    void TearDown() override { clear_widget_names(); }
};

TEST(WidgetNameHash, LittleEndianPairsShiftedByTheirIndex)
{
    struct hash_case {
        const char *name;
        int size;
        int slot;
    };
    // For "abcd" the second pair 0x6463 is shifted by one to 0xC8C6; XOR with 0x6261 gives 0xAAA7,
    // cut to 15 bits 0x2AA7 = 10919, so slot 419.
    const hash_case cases[] = {
        {"", 500, 0},
        {"a", 500, 97},                 // odd tail as an unsigned byte
        {"ab", 500, 0x6261 % 500},      // 'a' low byte, 'b' high byte
        {"abc", 500, (0x6261 ^ 0x63) % 500},
        {"abcd", 500, ((0x6261 ^ (0x6463 << 1)) & 0x7FFF) % 500},
        {"\xff\xff", 1000, 0x7FFF % 1000}, // bytes are unsigned; only 15 bits count
    };
    for (const auto &c : cases)
        EXPECT_EQ(widget_name_hash(c.name, c.size), c.slot) << c.name;

    // From the sixteenth pair on the shift leaves the low 15 bits untouched.
    std::string base(30, 'q');
    // The base fills pairs 0 to 14, so the names differ only in pair 15, whose bits all move above
    // the mask.
    EXPECT_EQ(widget_name_hash((base + "xy").c_str(), 500), widget_name_hash((base + "zz").c_str(), 500));
    // A name far longer than any widget name is hashed without harm.
    std::string long_name(300, 'w');
    EXPECT_LT(widget_name_hash(long_name.c_str(), 500), 500);
}

TEST_F(WidgetNames, EnterAndLookUp)
{
    Widget w = nullptr;
    EXPECT_EQ(lookup_widget_name("kurvo_main", &w), 0);
    EXPECT_EQ(enter_widget_name("kurvo_main", fake(1)), 1);
    EXPECT_EQ(lookup_widget_name("kurvo_main", &w), 1);
    EXPECT_EQ(w, fake(1));
    EXPECT_EQ(widget_name_slot("kurvo_main"), widget_name_hash("kurvo_main", 500));
}

TEST_F(WidgetNames, CollisionsTakeConsecutiveSlots)
{
    std::string a = name_with_home(123, "a"), b = name_with_home(123, "b"),
                c = name_with_home(124, "c");
    enter_widget_name(a.c_str(), fake(1));
    enter_widget_name(b.c_str(), fake(2));
    // The home slot of c, 124, is already taken by b although their hashes differ, so c moves on
    // to 125.
    enter_widget_name(c.c_str(), fake(3));
    EXPECT_EQ(widget_name_slot(a.c_str()), 123);
    EXPECT_EQ(widget_name_slot(b.c_str()), 124);
    EXPECT_EQ(widget_name_slot(c.c_str()), 125);
    Widget w = nullptr;
    ASSERT_EQ(lookup_widget_name(c.c_str(), &w), 1);
    EXPECT_EQ(w, fake(3));
    // A free slot ends the search.
    EXPECT_EQ(lookup_widget_name(name_with_home(123, "d").c_str(), &w), 0);
}

TEST_F(WidgetNames, ProbePastTheLastSlotWrapsToTheFirstFree)
{
    std::string a = name_with_home(499, "a"), b = name_with_home(499, "b"),
                c = name_with_home(499, "c");
    std::string z = name_with_home(0, "z");
    enter_widget_name(z.c_str(), fake(9));
    enter_widget_name(a.c_str(), fake(1));
    enter_widget_name(b.c_str(), fake(2));
    enter_widget_name(c.c_str(), fake(3));
    EXPECT_EQ(widget_name_slot(a.c_str()), 499);
    // Slot 500 lies beyond the hash range of 0 to 499 and is reached only by probing. The next
    // name, c, goes on to 0, finds z there and takes 1.
    EXPECT_EQ(widget_name_slot(b.c_str()), 500);
    EXPECT_EQ(widget_name_slot(z.c_str()), 0);
    EXPECT_EQ(widget_name_slot(c.c_str()), 1);
    Widget w = nullptr;
    ASSERT_EQ(lookup_widget_name(c.c_str(), &w), 1);
    EXPECT_EQ(w, fake(3));
}

TEST_F(WidgetNames, FullTable)
{
    auto slot_name = [](int i) {
        std::string name = "w";
        name += std::to_string(i);
        return name;
    };
    for (int i = 0; i < WIDGET_NAME_SLOTS; i++)
        ASSERT_EQ(enter_widget_name(slot_name(i).c_str(), fake(i)), 1) << i;
    EXPECT_EQ(enter_widget_name("one_too_many", fake(999)), 0);
    Widget w = nullptr;
    // With no free slot left to stop at, the search for an absent name must still end.
    EXPECT_EQ(lookup_widget_name("one_too_many", &w), 0);
    for (int i = 0; i < WIDGET_NAME_SLOTS; i++) {
        ASSERT_EQ(lookup_widget_name(slot_name(i).c_str(), &w), 1) << i;
        EXPECT_EQ(w, fake(i));
    }
}

TEST_F(WidgetNames, CreationCallbackKeepsTheFirstWidgetOfAName)
{
    char id[] = "panel";
    testing::internal::CaptureStdout();
    // The second call repeats the same widget and stays silent; the third brings another one,
    // which gives the single message and is not entered.
    hash_enter_widget(fake(1), id, nullptr);
    hash_enter_widget(fake(1), id, nullptr);
    hash_enter_widget(fake(2), id, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "hash_enter_widget : id \"panel\" already entered for other widget\n");
    Widget w = nullptr;
    ASSERT_EQ(lookup_widget_name("panel", &w), 1);
    EXPECT_EQ(w, fake(1));
}

} // namespace
