/*
 * Tests three converters of raw Windows-1252 bytes into UTF-8 for the terminal. TerminalText takes
 * pane text, folds every kind of line end into one "\n" and treats a null pane as empty.
 * TerminalName takes a fixed-length name field, stops at a NUL or at the length, and escapes
 * anything that could break or move a line. ShortTerminalName does the same but also cuts the
 * result to a byte limit at whole characters or escapes, marking the cut. Each parameterised suite
 * names its rows by title through PrintTo and the name lambda.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "daemon/common/terminal_text.h"

namespace {

// title names the row, pane holds the raw bytes, and shown is the UTF-8 text expected back.
struct TerminalCase {
  const char* title;
  const char* pane;
  const char* shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.title; }

class TerminalTextCases : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTextCases, NormalisesLineEndsAndShowsWindows1252) {
  // A "\r" next to a "\n", in either order, makes one line end, and a repeat of the same character
  // starts a new one. In Entry, "\n\r\n\r" gives two ends; in ThreeEnds, "\r\n" pairs and the "\r"
  // after it stands alone.
  EXPECT_EQ(TerminalText(GetParam().pane), GetParam().shown);
}

// 0x81 has no Windows-1252 character, so it passes through as the C1 control U+0081, encoded as C2
// 81.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextCases,
    ::testing::Values(TerminalCase{"Heading", "Connected Systems:\r\n\r\n", "Connected Systems:\n\n"},
                      TerminalCase{"Entry", "WS1  (10.0.0.7)\n\r\n\r", "WS1  (10.0.0.7)\n\n"},
                      TerminalCase{"LoneEnds", "a\rb\nc", "a\nb\nc"},
                      TerminalCase{"ThreeEnds", "a\r\n\rb", "a\n\nb"},
                      TerminalCase{"E9IsEAcute", "Caf\xE9", "Caf\xC3\xA9"},
                      TerminalCase{"EuroAndHighest", "\x80\xFF", "\xE2\x82\xAC\xC3\xBF"},
                      TerminalCase{"UnassignedIsC1Control", "\x81", "\xC2\x81"},
                      TerminalCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.title); });

// A null pane gives the empty string rather than failing.
TEST(TerminalTextCases, NullIsEmpty) { EXPECT_EQ(TerminalText(nullptr), ""); }

// name is a std::string so StopsAtNul can carry bytes after a NUL; data() and size() hand over the
// whole record.
struct NameCase {
  const char* title;
  std::string name;  // the record's bytes
  const char* shown;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }

class TerminalNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(TerminalNameCases, ShowsUtf8AndEscapesWhatCouldBreakALine) {
  const NameCase& c = GetParam();
  EXPECT_EQ(TerminalName(c.name.data(), c.name.size()), c.shown);
}

// Names use the same Windows-1252 reading, but line breaks, ESC, DEL, C1 codes, no-break space and
// soft hyphen become \xNN escapes. A quote or a backslash gets a backslash before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalNameCases,
    ::testing::Values(NameCase{"Plain", "PC1", "PC1"},
                      NameCase{"EuroAndEAcute", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
                      NameCase{"Umlaut", "B\xFCro", "B\xC3\xBCro"},
                      NameCase{"QuotesAndSmartQuotes", "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
                      NameCase{"LineBreaksAreEscaped", "a\r\nb", "a\\x0D\\x0Ab"},
                      NameCase{"EscapeSequence", "\x1B[2J", "\\x1B[2J"},
                      NameCase{"DeleteAndC1", "\x7F\x81\x9D", "\\x7F\\x81\\x9D"},
                      NameCase{"NoBreakSpaceAndSoftHyphen", "a\xA0" "b\xAD" "c", "a\\xA0b\\xADc"},
                      NameCase{"QuoteAndBackslash", "\"\\", "\\\"\\\\"},
                      NameCase{"StopsAtNul", std::string("ab\0cd", 5), "ab"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.title); });

// The field has no terminating NUL, so the length 2 alone ends the read and the third byte is
// never shown.
TEST(TerminalNameCases, UnterminatedFieldEndsAtItsLength) {
  const char field[3] = {'a', 'b', 'c'};
  EXPECT_EQ(TerminalName(field, 2), "ab");
}

// Repeats unit count times; a count of 0 gives "".
std::string Times(const std::string& unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Shortened to 16 shown bytes here: cut at a character or an escape, never
// inside one, with the mark only when something was left out.
struct ShortCase {
  const char* title;
  std::string name;
  std::string shown;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.title; }

class ShortTerminalNameCases : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortTerminalNameCases, CutsWholeUnitsAndMarksTheCut) {
  const ShortCase& c = GetParam();
  // The limit of 16 counts the shown bytes before the mark. The "\..." mark is added beyond it, so
  // OneOver shows 20 bytes.
  EXPECT_EQ(ShortTerminalName(c.name.data(), c.name.size(), 16), c.shown);
}

// ControlsCutAtAnEscape keeps "a" and three 4-byte escapes (13 bytes), because a fourth would make
// 17. Utf8CutAtACharacter keeps "a" and seven 2-byte characters (15). BackslashPairKeptWhole stops
// after the 15 a's, since the escaped backslash would make 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTerminalNameCases,
    ::testing::Values(ShortCase{"Short", "PC1", "PC1"},
                      ShortCase{"ExactlyTheLimit", std::string(16, 'a'), std::string(16, 'a')},
                      ShortCase{"OneOver", std::string(17, 'a'), std::string(16, 'a') + "\\..."},
                      ShortCase{"ControlsCutAtAnEscape", "a" + std::string(10, '\x01'), "a" + Times("\\x01", 3) + "\\..."},
                      ShortCase{"EscapesExactlyFit", std::string(4, '\x01'), Times("\\x01", 4)},
                      ShortCase{"Utf8CutAtACharacter", "a" + std::string(10, '\xE9'), "a" + Times("\xC3\xA9", 7) + "\\..."},
                      ShortCase{"BackslashPairKeptWhole", std::string(15, 'a') + "\\b", std::string(15, 'a') + "\\..."}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.title); });

}  // namespace
