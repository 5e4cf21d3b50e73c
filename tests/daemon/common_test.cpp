// What the unattended editions share: the option table.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "daemon/common/command_line.h"

namespace {

// Only two options are offered, so anything else, --status included, must parse as Unknown.
const OfferedOption Offered[] = {{"--help", Command::Help}, {"--install", Command::Install}};

struct OptionCase {
  const char* title;
  std::vector<const char*> arguments;
  Command command;
};
// Names a failing case by its title in gtest output instead of a byte dump of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.title; }
class OfferedOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OfferedOptions, OnlyThoseOfTheEdition) {
  // Slot zero is the program name, so the parser sees each case's arguments from index one, as in
  // a real argv.
  std::vector<const char*> argv = {"program"};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  // The count 2 must match the length of Offered.
  EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), Offered, 2), GetParam().command);
}

// Matches must be exact: no arguments means Serve, a prefix or a longer word is Unknown, and so is
// an option given twice.
INSTANTIATE_TEST_SUITE_P(Cases, OfferedOptions,
                         ::testing::Values(OptionCase{"None", {}, Command::Serve},
                                           OptionCase{"First", {"--help"}, Command::Help},
                                           OptionCase{"Last", {"--install"}, Command::Install},
                                           OptionCase{"NotOffered", {"--status"}, Command::Unknown},
                                           OptionCase{"Prefix", {"--inst"}, Command::Unknown},
                                           OptionCase{"Longer", {"--installed"}, Command::Unknown},
                                           OptionCase{"Twice", {"--help", "--help"}, Command::Unknown}),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.title); });

}  // namespace
