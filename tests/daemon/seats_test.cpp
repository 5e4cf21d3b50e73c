// The seats line in the log and the standbys a serving server has seen.
#include <gtest/gtest.h>

#include "daemon/common/seats.h"
#include "daemon/common/standbys_seen.h"

namespace {

// Only reaching the seats and the first drop below them report a change: from 4 down to 2 nothing
// is said, and OneFree comes only at 1.
TEST(Seats, OneLineWhenTakenAndOneWhenFreeAgain) {
  const struct {
    const char* what;
    long seats;
    std::vector<int32_t> counts;  // connected after each join or leave
    std::vector<SeatsChange> changes;
  } cases[] = {
      {"up to the seats and down", 3, {1, 2, 3, 2, 1},
       {SeatsChange::None, SeatsChange::None, SeatsChange::AllTaken, SeatsChange::OneFree, SeatsChange::None}},
      {"a leave and a join at the seats", 2, {1, 2, 1, 2, 1},
       {SeatsChange::None, SeatsChange::AllTaken, SeatsChange::OneFree, SeatsChange::AllTaken, SeatsChange::OneFree}},
      {"joins past the seats say nothing more", 2, {2, 3, 4, 3, 2, 1},
       {SeatsChange::AllTaken, SeatsChange::None, SeatsChange::None, SeatsChange::None, SeatsChange::None,
        SeatsChange::OneFree}},
      {"seats not known", 0, {1, 2, 1, 0}, {SeatsChange::None, SeatsChange::None, SeatsChange::None, SeatsChange::None}},
      {"one seat", 1, {1, 0, 1}, {SeatsChange::AllTaken, SeatsChange::OneFree, SeatsChange::AllTaken}},
  };
  for (const auto& c : cases) {
    // A fresh watch for each case, so one case's last count cannot hide the next case's first
    // AllTaken.
    SeatsWatch watch;
    watch.seats = c.seats;
    std::vector<SeatsChange> changes;
    for (int32_t connected : c.counts) changes.push_back(watch.Note(connected));
    EXPECT_EQ(changes, c.changes) << c.what;
  }
}

TEST(Seats, Texts) {
  EXPECT_EQ(AllSeatsTakenText(50, 50), "All 50 seats are taken: 50 workstations connected");
  EXPECT_EQ(SeatFreeText(50, 49), "A seat is free again: 49 of 50 seats taken");
}

// A standby is listed until 120 seconds after its latest probe: the one probing at t0+30 is still
// there at t0+150 and gone at t0+151.
TEST(StandbysSeen, ForgottenTwoMinutesAfterTheLastProbe) {
  ForgetStandbys();
  const std::time_t t0 = 1000000;
  NoteStandbyProbe(0x0A4D0002, t0);        // 10.77.0.2
  NoteStandbyProbe(0xC0000201, t0 + 30);   // 192.0.2.1
  NoteStandbyProbe(0x0A4D0002, t0 + 60);   // probes again
  const struct {
    std::time_t at;
    std::vector<std::string> addresses;
  } cases[] = {
      {t0 + 60, {"10.77.0.2", "192.0.2.1"}},
      {t0 + 150, {"10.77.0.2", "192.0.2.1"}},
      {t0 + 151, {"10.77.0.2"}},
      {t0 + 180, {"10.77.0.2"}},
      {t0 + 181, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> addresses;
    for (const StandbySeen& seen : StandbysSeen(c.at)) addresses.push_back(seen.address);
    EXPECT_EQ(addresses, c.addresses) << c.at - t0;
  }
  // The re-probed address records its latest probe time, not its first.
  EXPECT_EQ(StandbysSeen(t0 + 60)[0].lastProbeAt, t0 + 60);
  // The list is shared by the whole process, so it is emptied for the tests that follow.
  ForgetStandbys();
}

TEST(StandbysSeen, ForgedProbesDoNotGrowTheListWithoutEnd) {
  ForgetStandbys();
  // Ten thousand distinct addresses at one instant; the list stops at StandbysSeenLimit instead of
  // holding them all.
  for (uint32_t i = 0; i < 10000; ++i) NoteStandbyProbe(0x0A000000 + i, 5000);
  EXPECT_EQ(StandbysSeen(5000).size(), StandbysSeenLimit);
  // Once they are forgotten, a real one finds room.
  NoteStandbyProbe(0x0A4D0002, 5200);
  // Two hundred seconds on, every flood entry is past its two minutes, so only the new probe is
  // listed.
  ASSERT_EQ(StandbysSeen(5200).size(), 1u);
  EXPECT_EQ(StandbysSeen(5200)[0].address, "10.77.0.2");
  ForgetStandbys();
}

}  // namespace
