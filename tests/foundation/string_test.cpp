/*
 * Tests clsString. A null argument gives a non-null empty text, and every constructor copies its
 * text. Wide text is converted through the program locale, with characters it cannot hold turned
 * into '?'. Equals compares whole texts exactly, Append chains and copies correctly from its own
 * text, and the Trim methods return new strings. ToBSTR gives a system string that the caller
 * frees. In every case Length() must equal strlen(Text()).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <ostream>
#include <string>

#include "foundation/clsString.h"
#include "platform/locale.h"

namespace {
// Each null pointer type picks a different constructor. Each must still give a non-null empty
// text, so Text() can be used without a null check.
TEST(String, NullArgumentsGiveTheEmptyString) {
  const clsString* noString = nullptr;
  const char* noText = nullptr;
  const wchar_t* noWide = nullptr;
  clsString fromString(noString), fromText(noText), fromWide(noWide), empty;
  for (const clsString* s : {&fromString, &fromText, &fromWide, &empty}) {
    ASSERT_NE(s->Text(), nullptr);
    EXPECT_STREQ(s->Text(), "");
    EXPECT_EQ(s->Length(), 0);
  }
}

// The source array is changed after construction, which shows the text was copied. The string
// built from another string gets its own block, so the two pointers differ.
TEST(String, CopiesOwnTheirText) {
  char source[] = "abc";
  clsString fromText(source);
  source[0] = 'x';
  clsString fromString(&fromText);
  std::unique_ptr<clsObject> clone(fromText.Clone());
  EXPECT_STREQ(fromText.Text(), "abc");
  EXPECT_NE(fromString.Text(), fromText.Text());
  EXPECT_STREQ(static_cast<clsString*>(clone.get())->Text(), "abc");
  // The type number and class name identify the class at run time, as "Array" does with 1.
  EXPECT_EQ(fromText.TypeNumber(), 15);
  EXPECT_STREQ(fromText.ClassName(), "String");
}

TEST(String, WideTextIsConvertedAndCounted) {
  // The escaped backslashes are single characters, so the path is 15 characters long.
  clsString text(L"C:\\Apps\\srv.exe");
  EXPECT_STREQ(text.Text(), "C:\\Apps\\srv.exe");
  EXPECT_EQ(text.Length(), 15);
}

#ifdef _WIN32
// In the program's locale (Windows-1252), every byte above 0x7F is one
// character both ways. The five bytes that the code page leaves undefined
// stand for the control characters of the same value.
const wchar_t Cp1252From80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// For every byte from 0x80 to 0xFF, converts one-byte narrow text to a BSTR and back. From 0xA0
// up, the character equals the byte; below that it comes from the table.
TEST(ProgramLocale, BytesAbove7FConvertBothWays) {
  ASSERT_TRUE(SelectProgramLocale());
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const wchar_t character = byte < 0xA0 ? Cp1252From80[byte - 0x80] : static_cast<wchar_t>(byte);
    const char text[2] = {static_cast<char>(byte), '\0'};
    clsString narrow(text);
    BSTR wide = narrow.ToBSTR();
    // Exactly one wide character: the byte was neither dropped nor split.
    EXPECT_EQ(SysStringLen(wide), 1u) << "byte " << std::hex << byte;
    EXPECT_EQ(static_cast<unsigned>(wide[0]), static_cast<unsigned>(character)) << "byte " << std::hex << byte;
    SysFreeString(wide);

    const wchar_t back[2] = {character, L'\0'};
    clsString again(back);
    // ASSERT stops the loop before Text()[0] is read if the conversion gave nothing.
    ASSERT_EQ(again.Length(), 1) << "character " << std::hex << static_cast<unsigned>(character);
    EXPECT_EQ(static_cast<unsigned char>(again.Text()[0]), byte) << "character " << std::hex << static_cast<unsigned>(character);
  }
}

struct OutsideCase {
  const char* name;
  const wchar_t* wide;
  const char* narrow;
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

class OutsideTheCodePage : public ::testing::TestWithParam<OutsideCase> {};

// A character with no byte in the locale becomes a single '?', so Length() still equals the
// expected narrow length.
TEST_P(OutsideTheCodePage, BecomesAQuestionMark) {
  ASSERT_TRUE(SelectProgramLocale());
  clsString text(GetParam().wide);
  EXPECT_STREQ(text.Text(), GetParam().narrow);
  EXPECT_EQ(text.Length(), static_cast<int32_t>(std::strlen(GetParam().narrow)));
}

// AmongAscii: ASCII letters and é, which has a byte, pass through, and only the Cyrillic letter
// becomes '?'.
INSTANTIATE_TEST_SUITE_P(
    Characters, OutsideTheCodePage,
    ::testing::Values(OutsideCase{"Cyrillic", L"\u0416", "?"}, OutsideCase{"Greek", L"\u03A9", "?"},
                      OutsideCase{"Cjk", L"\u4E2D", "?"},
                      // no "best fit" to a look-alike letter
                      OutsideCase{"LatinWithMacron", L"\u0100", "?"},
                      OutsideCase{"AmongAscii", L"a\u0416b\u00E9", "a?b\xE9"}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });
#endif

struct EqualsCase {
  const char* text;
  const char* other;
  bool equal;
};

class EqualsTest : public ::testing::TestWithParam<EqualsCase> {};

// Equals is case-sensitive, and a prefix of either text does not count as equal.
TEST_P(EqualsTest, ComparesWholeTextsExactly) {
  EXPECT_EQ(clsString(GetParam().text).Equals(GetParam().other), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Exactness, EqualsTest,
                         ::testing::Values(EqualsCase{"abc", "abc", true}, EqualsCase{"abc", "abcd", false},
                                           EqualsCase{"abc", "ab", false}, EqualsCase{"abc", "ABC", false},
                                           EqualsCase{"", "", true}, EqualsCase{"", "a", false}));

// Appending null, "" or an empty clsString must leave the text block as it was: the pointer is
// compared, not just the text.
TEST(String, AppendOfNothingLeavesTheStringAlone) {
  clsString text("abc");
  const char* block = text.Text();
  clsString empty;
  text.Append(static_cast<const char*>(nullptr)).Append("").Append(empty);
  EXPECT_EQ(text.Text(), block);
  EXPECT_EQ(text.Length(), 3);
}

TEST(String, AppendChainsAndCounts) {
  clsString text("Find");
  clsString tail("_V2.00");
  // Append returns the string itself, so calls chain. The length is 4 + 6 + 6 = 16.
  text.Append("Server").Append(tail);
  EXPECT_STREQ(text.Text(), "FindServer_V2.00");
  EXPECT_EQ(text.Length(), 16);
}

// Appending a string to itself, or a part of its own text: the block the
// source lies in moves when it grows (always under AddressSanitizer).
struct SelfAppendCase {
  const char* name;
  const char* start;
  // -1 appends the clsString itself. A value of 0 or more appends a pointer into its own text,
  // which moves when the block grows.
  int appendFrom;  // -1: the string object itself; else an offset into its own text
  const char* expected;
};

class SelfAppendTest : public ::testing::TestWithParam<SelfAppendCase> {};

// Each round builds the expected text from the text before the call, so a copy from the moved
// block would show. WholeString grows 8 → 16 → 32 → 64 characters.
TEST_P(SelfAppendTest, CopiesTheTextAsItWasBefore) {
  const SelfAppendCase& c = GetParam();
  clsString text(c.start);
  for (int round = 0; round < 3; ++round) {  // three doublings: the block moves at least once
    // OwnTail, round 0: "abcdefgh" plus the text from offset 5, "fgh", gives 11 characters.
    std::string expected = std::string(text.Text()) + (c.appendFrom < 0 ? text.Text() : text.Text() + c.appendFrom);
    if (c.appendFrom < 0) {
      text.Append(text);
    } else {
      text.Append(text.Text() + c.appendFrom);
    }
    EXPECT_EQ(std::string(text.Text()), expected) << c.name << ", round " << round;
    EXPECT_EQ(text.Length(), static_cast<int32_t>(expected.size()));
  }
  // Later rounds keep growing, so only the first round's result is checked, as a prefix.
  EXPECT_EQ(std::string(text.Text()).substr(0, std::strlen(c.expected)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, SelfAppendTest,
                         ::testing::Values(SelfAppendCase{"WholeString", "abcdefgh", -1, "abcdefghabcdefgh"},
                                           SelfAppendCase{"OwnText", "abcdefgh", 0, "abcdefghabcdefgh"},
                                           SelfAppendCase{"OwnTail", "abcdefgh", 5, "abcdefghfgh"}),
                         [](const ::testing::TestParamInfo<SelfAppendCase>& info) { return std::string(info.param.name); });

TEST(String, AssignAndClear) {
  clsString text("abc");
  text.Assign("xy");
  EXPECT_STREQ(text.Text(), "xy");
  EXPECT_EQ(text.Length(), 2);
  // Assign(nullptr) leaves the same empty text as Clear does.
  text.Assign(nullptr);
  EXPECT_STREQ(text.Text(), "");
  EXPECT_EQ(text.Length(), 0);
  text.Assign("z");
  text.Clear();
  EXPECT_STREQ(text.Text(), "");
  EXPECT_EQ(text.Length(), 0);
}

struct TrimCase {
  const char* text;
  const char* left;
  const char* right;
  const char* both;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Each Trim method returns a new string that the caller deletes, here through unique_ptr. The
// source stays unchanged.
TEST_P(TrimTest, RemovesExactlyTheFourBlanks) {
  clsString text(GetParam().text);
  std::unique_ptr<clsString> left(text.TrimLeft()), right(text.TrimRight()), both(text.Trim());
  EXPECT_STREQ(left->Text(), GetParam().left);
  EXPECT_STREQ(right->Text(), GetParam().right);
  EXPECT_STREQ(both->Text(), GetParam().both);
  EXPECT_EQ(both->Length(), static_cast<int32_t>(std::string(GetParam().both).size()));
  EXPECT_STREQ(text.Text(), GetParam().text);
}

// Only space, tab, CR and LF are removed, so \v and \f stay. All-blank text trims to "".
INSTANTIATE_TEST_SUITE_P(Blanks, TrimTest,
                         ::testing::Values(TrimCase{" \t\r\nx y \n", "x y \n", " \t\r\nx y", "x y"},
                                           TrimCase{" \t\r\n", "", "", ""}, TrimCase{"", "", "", ""},
                                           TrimCase{"\vx\f", "\vx\f", "\vx\f", "\vx\f"},
                                           TrimCase{"abc", "abc", "abc", "abc"}));

// Even the empty string gives a non-null BSTR of length 0, so it can be passed where a valid
// string is required.
TEST(String, ToBSTROfTheEmptyStringIsAValidEmptyText) {
  clsString empty;
  BSTR copy = empty.ToBSTR();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], L'\0');
  EXPECT_EQ(SysStringLen(copy), 0u);
  SysFreeString(copy);
}

TEST(String, ToBSTRCopiesTheText) {
  // SysStringLen counts 13 wide characters, the terminator not included.
  BSTR copy = clsString("Q7RLICMAN.chm").ToBSTR();
  EXPECT_STREQ(copy, L"Q7RLICMAN.chm");
  EXPECT_EQ(SysStringLen(copy), 13u);
  SysFreeString(copy);
}
}  // namespace
