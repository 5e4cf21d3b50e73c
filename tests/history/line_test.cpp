// Day-file lines with a sound checksum but spelled as the writer never
// writes them: each is refused, so that what is read back is what was
// recorded, and no number wraps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "daemon/history/history_line.h"

namespace {
std::string WithChecksum(const std::string& body) {
  uint32_t hash = 2166136261u;  // the file's FNV-1a
  for (unsigned char c : body) hash = (hash ^ c) * 16777619u;
  char sum[16];
  std::snprintf(sum, sizeof sum, "\t%08x", static_cast<unsigned>(hash));
  return body + sum;
}

struct Spelling {
  const char* name;
  const char* body;
  bool taken;
};

class LineSpelling : public ::testing::TestWithParam<Spelling> {};

TEST_P(LineSpelling, TakenOnlyAsWritten) {
  const std::string text = WithChecksum(GetParam().body);
  HistoryLine line = HistoryLine();
  ASSERT_EQ(DecodeHistoryLine(text.data(), text.size(), &line), GetParam().taken);
  if (GetParam().taken) {
    EXPECT_EQ(EncodeHistoryLine(line), text + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSpelling,
    ::testing::Values(Spelling{"AsWritten", "J\t1767261600\t7\t10.0.0.1\tPC1", true},
                      Spelling{"NegativeSessionId", "L\t1767261600\t-7\texit", true},
                      Spelling{"TimeWithLeadingZero", "J\t01767261600\t7\t10.0.0.1\tPC1", false},
                      Spelling{"SessionIdMinusZero", "L\t1767261600\t-0\texit", false},
                      Spelling{"SessionIdPastItsRange", "J\t1767261600\t2147483648\t10.0.0.1\tPC1", false},
                      Spelling{"CountWithLeadingZero", "K\t1767261600\t040\t3\t812\t1767261610", false},
                      Spelling{"TimeOfNineteenDigits", "S\t9223372036854775807", false},
                      Spelling{"TimeThatWraps", "S\t9999999999999999999", false}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });
}  // namespace
