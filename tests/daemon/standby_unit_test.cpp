// Standby's draws and the tie-break between two servers that start together.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "daemon/common/standby.h"
#include "net/probes_seen.h"

namespace {
// One row of the Spread table: the random draw, the base interval in milliseconds and the interval
// SpreadInterval must return for them.
struct SpreadCase {
  double draw;
  unsigned long interval;
  unsigned long expected;
};
// Prints a row as "draw of interval" so a failing case is named by its inputs.
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.draw << " of " << c.interval; }

class Spread : public ::testing::TestWithParam<SpreadCase> {};
TEST_P(Spread, ASixthEitherWay) {
  // The rows pin the spread to a sixth of the interval each way. For 30000 the results are 25000
  // at draw 0, 30000 at 0.5 and 34999 at 0.99999, so the top end stays below 35000 once truncated.
  // For 600, draw 0 gives 500.
  EXPECT_EQ(SpreadInterval(GetParam().interval, GetParam().draw), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Draws, Spread,
                         ::testing::Values(SpreadCase{0.0, 30000, 25000}, SpreadCase{0.5, 30000, 30000},
                                           SpreadCase{0.99999, 30000, 34999}, SpreadCase{0.0, 600, 500},
                                           SpreadCase{0.5, 600, 600}));

TEST(StandbyProbeInterval, DrawsAcrossTwentyFiveToThirtyFiveSeconds) {
  // lowest starts at twice the base so the first draw lowers it, and highest starts at zero so the
  // first draw raises it.
  unsigned long lowest = StandbyProbeIntervalMs * 2, highest = 0;
  // 400 draws from the live random source: the spread checks below can only hold across many
  // draws, never for one.
  for (int i = 0; i < 400; ++i) {
    const unsigned long interval = StandbyProbeInterval();
    lowest = std::min(lowest, interval);
    highest = std::max(highest, interval);
  }
  // 25000 and 35000 are the ends the Spread rows give for a 30000 base.
  EXPECT_GE(lowest, 25000u);
  EXPECT_LE(highest, 35000u);
  // Two servers must not keep probing in step: the draws really spread.
  EXPECT_LT(lowest, 26000u);
  EXPECT_GT(highest, 34000u);
}

// A pair of servers as one of them sees it: each side's IPv4 address as a 32-bit number, its probe
// token as decimal text, and whether the own side keeps serving.
struct TieCase {
  const char* name;
  uint32_t own;
  const char* ownToken;
  uint32_t other;
  const char* otherToken;
  bool ownWins;
};
void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class TieBreak : public ::testing::TestWithParam<TieCase> {};
// Checking both orders proves that for each pair exactly one side answers true.
TEST_P(TieBreak, ExactlyOneOfTheTwoKeepsServing) {
  const TieCase& c = GetParam();
  EXPECT_EQ(WinsTieBreak(c.own, c.ownToken, c.other, c.otherToken), c.ownWins);
  // The other server applies the same rule the other way round.
  EXPECT_EQ(WinsTieBreak(c.other, c.otherToken, c.own, c.ownToken), !c.ownWins);
}
// The address decides first: LowerAddress wins despite its token 900 against 100. Only equal
// addresses fall back to the tokens, compared as numbers, so 9 beats 10 and 31 beats 200.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TieBreak,
    ::testing::Values(TieCase{"LowerAddress", 0x0A4D0001, "900", 0x0A4D0002, "100", true},
                      TieCase{"HigherAddress", 0x0A4D0101, "1", 0x0A4D0002, "2", false},
                      TieCase{"AddressesCompareAsNumbers", 0x0A4D0009, "5", 0x0A4D000A, "5", true},
                      TieCase{"SameAddressLowerToken", 0x0A4D0001, "12", 0x0A4D0001, "13", true},
                      TieCase{"TokensCompareAsNumbers", 0x0A4D0001, "9", 0x0A4D0001, "10", true},
                      TieCase{"SameAddressHigherToken", 0x0A4D0001, "200", 0x0A4D0001, "31", false}),
    [](const ::testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

// The probes seen are kept in state that outlives a single test, so they are cleared first. The
// lookup is by address alone: the sender's port 55555 plays no part, and the token kept is the
// number at the end of the probe text.
TEST(ProbesSeen, TheTokenOfTheProbeFromThatAddress) {
  ForgetProbesSeen();
  const sockaddr_in sender = Ipv4Endpoint(0x0A4D0002, 55555);
  NoteProbeSeen(sender, "FindTorvaneLicenseServer_V2.00_4711");
  std::string token;
  // An address never noted reports no probe.
  EXPECT_FALSE(ProbeSeenFrom(0x0A4D0001, &token));
  ASSERT_TRUE(ProbeSeenFrom(0x0A4D0002, &token));
  EXPECT_EQ(token, "4711");
  ForgetProbesSeen();  // a new start
  EXPECT_FALSE(ProbeSeenFrom(0x0A4D0002, &token));
}
}  // namespace
