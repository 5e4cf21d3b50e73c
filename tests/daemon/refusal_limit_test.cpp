// Refused joins: one line per address and minute, with the count it stands for.
#include <gtest/gtest.h>

#include <string>

#include "daemon/common/refusal_limit.h"

namespace {

TEST(RefusalLimit, OneLinePerAddressAndMinuteWithTheCount) {
  ForgetRefusals();
  const struct {
    const char* address;
    long long second;
    unsigned long line;  // the count the line reports; 0: no line
  } steps[] = {{"10.0.0.1", 100, 1}, {"10.0.0.1", 110, 0}, {"10.0.0.1", 159, 0}, {"10.0.0.2", 159, 1},
               {"10.0.0.1", 160, 3}, {"10.0.0.1", 161, 0}, {"10.0.0.2", 220, 1}, {"10.0.0.1", 500, 2}};
  for (const auto& step : steps) {
    EXPECT_EQ(NoteRefusal(step.address, step.second), step.line) << step.address << " at " << step.second;
  }
}

TEST(RefusalLimit, AFloodFromManyAddressesTakesBoundedMemory) {
  ForgetRefusals();
  unsigned long lines = 0;
  for (int i = 0; i < 20000; ++i) lines += NoteRefusal("10.1." + std::to_string(i), 1000);
  EXPECT_LT(lines, 20000u);  // the newest were not even counted
  // A minute on, the quiet addresses are forgotten and a new one is logged.
  EXPECT_EQ(NoteRefusal("10.2.0.1", 1060), 1u);
}

}  // namespace
