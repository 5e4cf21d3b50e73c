/*
 * Tests clsString::Split. Each field between separators becomes a new clsString appended to the
 * target array. Leading and inner separators give empty fields, but a trailing separator adds no
 * empty last field. Empty text gives no fields, and the source string is left unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/clsString.h"

namespace {
// Copies each field's text into a vector, so a whole split can be compared with one EXPECT_EQ.
std::vector<std::string> Fields(const clsArray<clsString>& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.Count(); ++i) out.push_back(array.Item(i)->Text());
  return out;
}

struct SplitCase {
  const char* text;
  std::vector<std::string> fields;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesFieldsBetweenSeparators) {
  clsString text(GetParam().text);
  clsArray<clsString> fields;
  text.Split('_', fields);
  EXPECT_EQ(Fields(fields), GetParam().fields);
  EXPECT_STREQ(text.Text(), GetParam().text);  // the source is unchanged
}

// For "a_b_", the last separator ends field b and opens nothing, giving a and b. "_" gives one
// empty field, "__" gives two, and "" gives none.
INSTANTIATE_TEST_SUITE_P(FieldRules, SplitTest,
                         ::testing::Values(SplitCase{"a_b_c", {"a", "b", "c"}},
                                           SplitCase{"a__b", {"a", "", "b"}},
                                           SplitCase{"_a", {"", "a"}},
                                           SplitCase{"a_", {"a"}},
                                           SplitCase{"a_b_", {"a", "b"}},
                                           SplitCase{"_", {""}},
                                           SplitCase{"__", {"", ""}},
                                           SplitCase{"", {}},
                                           SplitCase{"abc", {"abc"}}));

// Split appends and does not clear: the two items already in the array stay in front.
TEST(Split, AppendsAfterExistingItems) {
  clsArray<clsString> fields;
  fields.Add(new clsString("x"));
  fields.Add(new clsString("y"));
  clsString("a_b").Split('_', fields);
  EXPECT_EQ(Fields(fields), (std::vector<std::string>{"x", "y", "a", "b"}));
}

// Bytes above 0x7F pass through into the fields unchanged, and only the exact separator byte
// splits.
TEST(Split, SeparatorIsComparedByteForByte) {
  clsArray<clsString> fields;
  clsString("ADDUSER~V2.00~\xE9t\xE9~7").Split('~', fields);
  EXPECT_EQ(Fields(fields), (std::vector<std::string>{"ADDUSER", "V2.00", "\xE9t\xE9", "7"}));
}
}  // namespace
