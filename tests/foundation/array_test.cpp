/*
 * Tests clsArray holding clsString pointers. Item returns null for any index outside 0 to Count()
 * - 1, including on an empty or cleared array. Clone and the copy constructor make copies whose
 * items are distinct objects, and an empty slot stays empty. AppendCopies with the array itself
 * copies only the items present when the call starts.
 */
#include <gtest/gtest.h>

#include "foundation/clsString.h"

namespace {
TEST(Array, ItemOutsideTheBoundsIsNull) {
  clsArray<clsString> array;
  // An empty array has no index 0, so even that index is out of bounds.
  EXPECT_EQ(array.Item(0), nullptr);
  array.Add(new clsString("a"));
  array.Add(new clsString("b"));
  EXPECT_EQ(array.Item(-1), nullptr);
  // Count() is one past the last valid index.
  EXPECT_EQ(array.Item(array.Count()), nullptr);
  EXPECT_STREQ(array.Item(1)->Text(), "b");
}

TEST(Array, CloneIsIndependentOfItsSource) {
  auto* original = new clsArray<clsString>;
  for (const char* text : {"one", "two", "three"}) original->Add(new clsString(text));
  auto* copy = static_cast<clsArray<clsString>*>(original->Clone());
  ASSERT_EQ(copy->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    // The pointers differ: each item is copied, not shared, so deleting the original cannot reach
    // the copy's items.
    EXPECT_NE(copy->Item(i), original->Item(i));
    EXPECT_STREQ(copy->Item(i)->Text(), original->Item(i)->Text());
  }
  delete original;  // the copy owns its own items
  EXPECT_STREQ(copy->Item(2)->Text(), "three");
  delete copy;
}

TEST(Array, AppendCopiesOfItselfDoublesOnce) {
  clsArray<clsString> array;
  array.Add(new clsString("a"));
  array.Add(new clsString("b"));
  // The source is the array itself, yet only the two items present at the call are copied, so the
  // count goes from 2 to 4 and not further.
  array.AppendCopies(array);
  ASSERT_EQ(array.Count(), 4);
  EXPECT_STREQ(array.Item(3)->Text(), "b");
}

TEST(Array, EmptySlotsAreCopiedAsEmptySlots) {
  clsArray<clsString> array;
  array.Add(new clsString("a"));
  array.Add(nullptr);
  array.Add(new clsString("c"));
  clsArray<clsString> copy(array);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_STREQ(copy.Item(0)->Text(), "a");
  EXPECT_EQ(copy.Item(1), nullptr);
  EXPECT_STREQ(copy.Item(2)->Text(), "c");
  // Appending to itself copies the empty slot as well: 3 slots become 6, and slot 4 is the copy of
  // empty slot 1.
  array.AppendCopies(array);
  ASSERT_EQ(array.Count(), 6);
  EXPECT_EQ(array.Item(4), nullptr);
  EXPECT_STREQ(array.Item(5)->Text(), "c");
}

TEST(Array, ClearTwiceLeavesItEmpty) {
  clsArray<clsString> array;
  array.Add(new clsString("a"));
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Item(0), nullptr);
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  array.Add(new clsString("again"));
  EXPECT_STREQ(array.Item(0)->Text(), "again");
}

TEST(Array, IdentifiesItsClass) {
  clsArray<clsString> array;
  EXPECT_EQ(array.TypeNumber(), 1);
  EXPECT_STREQ(array.ClassName(), "Array");
}
}  // namespace
