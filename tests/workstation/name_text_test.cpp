// Names go out in Windows-1252 whatever the terminal's encoding.
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>

#include "tools/workstation/name_text.h"

namespace {

struct NameCase {
  const char* title;
  const char* locale;
  const char* given;
  const char* sent;
  const char* unmappable;
};

// Gives gtest the case title to print instead of the raw byte strings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }

class NameForWireCases : public ::testing::TestWithParam<NameCase> {
 protected:
  // Restores the C locale so that one case's locale does not leak into later tests.
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_P(NameForWireCases, SendsWindows1252) {
  const NameCase& c = GetParam();
  // Fails the case when the locale is not installed, rather than testing under the wrong one.
  ASSERT_TRUE(std::setlocale(LC_CTYPE, c.locale)) << c.locale;
  WireName wire = NameForWire(c.given);
  EXPECT_EQ(wire.bytes, c.sent);
  EXPECT_EQ(wire.unmappable, c.unmappable);
}

// From UTF-8 input, ü and € map to single Windows-1252 bytes. A character with no such byte, or an
// invalid UTF-8 byte, becomes "?" and its original bytes are reported in unmappable.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameForWireCases,
    ::testing::Values(NameCase{"Ascii", "C.UTF-8", "PC1", "PC1", ""},
                      NameCase{"UmlautIsFC", "C.UTF-8", "B\xC3\xBCro", "B\xFCro", ""},
                      NameCase{"EuroIs80", "C.UTF-8", "\xE2\x82\xAC", "\x80", ""},
                      NameCase{"CjkIsQuestionMark", "C.UTF-8", "a\xE6\x97\xA5z", "a?z", "\xE6\x97\xA5"},
                      NameCase{"BrokenUtf8IsQuestionMark", "C.UTF-8", "a\xFFz", "a?z", "\xFF"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.title); });

}  // namespace
