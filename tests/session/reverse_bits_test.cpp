/*
 * Checks that ReverseBits(out, length, in) writes the bit-mirror of each input byte. Each named
 * case runs once against its expected bytes, then again to get the input back. A sweep over all
 * 256 byte values checks the same round trip.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "net/session_protocol.h"

namespace {

// The title names the case in listings; out is the expected mirror, e.g. 0x45 (01000101) gives
// 0xA2 (10100010).
struct BitsCase {
  const char* title;
  std::vector<unsigned char> in;
  std::vector<unsigned char> out;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BitsCase& c, std::ostream* os) { *os << c.title; }

class ReverseBitsCases : public ::testing::TestWithParam<BitsCase> {};

TEST_P(ReverseBitsCases, MirrorsEachByteAndBackAgain) {
  const BitsCase& c = GetParam();
  // One extra 0xCC byte past the length catches writes beyond it; with length zero, only that byte
  // exists and it must stay unchanged.
  std::vector<unsigned char> once(c.in.size() + 1, 0xCC), twice(c.in.size() + 1, 0xCC);
  ReverseBits(once.data(), c.in.size(), c.in.data());
  ReverseBits(twice.data(), c.in.size(), once.data());
  EXPECT_EQ(std::vector<unsigned char>(once.begin(), once.end() - 1), c.out);
  EXPECT_EQ(std::vector<unsigned char>(twice.begin(), twice.end() - 1), c.in);
  EXPECT_EQ(once.back(), 0xCC) << "wrote past the length";
}

// The last lambda turns titles into test names, so each title must be unique and use only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReverseBitsCases,
                         ::testing::Values(BitsCase{"Exit", {0x45, 0x58, 0x49, 0x54}, {0xA2, 0x1A, 0x92, 0x2A}},
                                           BitsCase{"Underscore", {0x5F}, {0xFA}},
                                           BitsCase{"TildeIsItself", {0x7E}, {0x7E}},
                                           BitsCase{"ZeroStaysZero", {0x00}, {0x00}},
                                           BitsCase{"EndBits", {0x01, 0x80, 0x0F, 0xFF}, {0x80, 0x01, 0xF0, 0xFF}},
                                           BitsCase{"NothingForLengthZero", {}, {}}),
                         [](const ::testing::TestParamInfo<BitsCase>& info) { return std::string(info.param.title); });

// Mirroring twice must restore every possible byte value, 0 through 255.
TEST(ReverseBitsAllBytes, ApplyingTwiceGivesTheInput) {
  unsigned char all[256], once[256], twice[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  ReverseBits(once, sizeof all, all);
  ReverseBits(twice, sizeof once, once);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(twice[i], all[i]) << i;
}

}  // namespace
