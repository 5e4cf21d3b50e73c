/*
 * Checks TerminalText, which turns raw terminal pane text into text for display. The cases expect
 * each CR, LF, CR LF or LF CR to become one newline, and each byte from 0x80 up to become its
 * two-byte UTF-8 form. Each table row runs as its own named test, and a null pointer is checked
 * separately.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "table/terminal_text.h"

namespace {

struct TerminalCase {
  const char* title;
  const char* pane;
  const char* shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.title; }

class TerminalTextCases : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTextCases, NormalisesLineEndsAndShowsLatin1) {
  EXPECT_EQ(TerminalText(GetParam().pane), GetParam().shown);
}

// The name generator uses each title as the test's suffix, so titles must stay letters, digits and
// underscores, as gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextCases,
    ::testing::Values(TerminalCase{"Heading", "Connected Systems:\r\n\r\n", "Connected Systems:\n\n"},
                      TerminalCase{"Entry", "WS1  (10.0.0.7)\n\r\n\r", "WS1  (10.0.0.7)\n\n"},
                      TerminalCase{"LoneEnds", "a\rb\nc", "a\nb\nc"},
                      TerminalCase{"ThreeEnds", "a\r\n\rb", "a\n\nb"},
                      TerminalCase{"E9IsEAcute", "Caf\xE9", "Caf\xC3\xA9"},
                      TerminalCase{"HighestAndLowestHighBytes", "\x80\xFF", "\xC2\x80\xC3\xBF"},
                      TerminalCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.title); });

TEST(TerminalTextCases, NullIsEmpty) { EXPECT_EQ(TerminalText(nullptr), ""); }

}  // namespace
