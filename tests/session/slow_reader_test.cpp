// Workstations that stop reading their answers: their sessions' sends stall,
// but not under the gate, so another workstation's round trips stay short,
// and each stalled session ends when its send bound runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sleep.h"
#include "workstation.h"

namespace {

// Small buffers, so that a workstation that does not read soon stalls its
// session's sends.
const int SmallBuffers = 8192;

typedef std::chrono::steady_clock Clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool Listed(const Workstation& w) {
  for (const TableEntry& e : ReadServerState().table) {
    if (e.port == w.LocalPort()) return true;
  }
  return false;
}

// Joins without reading the answer, then sends keep-alives and reads none:
// the answers fill the buffers until the session's send stalls, and the
// workstation's own sends then stall too. A send that gives up may only mean
// a slow server, so it goes on until the server has dropped the session,
// which only its send bound does this soon (its silence limit is 30 s).
// Returns how long that took, or -1 when it did not happen within boundMs.
long long JoinAndStopReading(Workstation& w, const std::string& name, long long boundMs) {
  const Clock::time_point start = Clock::now();
  if (!w.Connected() || !w.Send(Encoded(JoinText(name, "S")))) return -1;
  SetSendTimeout(w.Socket(), 200);
  while (MsSince(start) < boundMs) {
    if (w.Send(Encoded("alive"))) continue;
    if (!Listed(w)) return MsSince(start);
    Sleep(10);  // a dropped connection fails at once
  }
  return -1;
}

struct StallCase {
  const char* name;
  int nonReaders;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class SlowReaders : public ::testing::TestWithParam<StallCase> {};

TEST_P(SlowReaders, HoldUpNobodyAndEndAtTheirSendBound) {
  const int nonReaders = GetParam().nonReaders;
  const unsigned short port = TestListenerPort(SmallBuffers);
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation kept(port);
  ASSERT_TRUE(kept.Connected());
  ASSERT_TRUE(kept.Send(Encoded(JoinText("kept", "K"))));
  ASSERT_EQ(kept.ReadFrame().size(), static_cast<size_t>(Frame));

  // The kept workstation's round trips, from before the first stall until
  // every stalled session has ended.
  std::atomic<bool> measuring{true};
  std::atomic<long long> longestMs{0};
  std::atomic<int> roundTrips{0};
  std::atomic<bool> keptFailed{false};
  std::thread measure([&] {
    while (measuring.load()) {
      const Clock::time_point sent = Clock::now();
      if (!kept.Send(Encoded("alive")) || kept.ReadFrame().size() != static_cast<size_t>(Frame)) {
        keptFailed = true;
        return;
      }
      longestMs = std::max(longestMs.load(), MsSince(sent));
      ++roundTrips;
      Sleep(5);
    }
  });

  std::vector<std::unique_ptr<Workstation>> silent;
  for (int i = 0; i < nonReaders; ++i) silent.emplace_back(new Workstation(port, SmallBuffers));
  std::vector<long long> droppedAfter(static_cast<size_t>(nonReaders), -1);
  std::vector<std::thread> floods;
  for (int i = 0; i < nonReaders; ++i) {
    floods.emplace_back([&, i] {
      const size_t at = static_cast<size_t>(i);
      droppedAfter[at] = JoinAndStopReading(*silent[at], "silent" + std::to_string(i), 20000);
    });
  }
  for (std::thread& t : floods) t.join();
  measuring = false;
  measure.join();

  for (int i = 0; i < nonReaders; ++i) {
    EXPECT_GE(droppedAfter[static_cast<size_t>(i)], 0) << "workstation " << i << ": its stalled session did not end";
  }
  ASSERT_FALSE(keptFailed.load());
  EXPECT_GE(roundTrips.load(), 5);
  EXPECT_LT(longestMs.load(), 100) << "a round trip waited for a stalled send";

  const ServerState after = ReadServerState();
  EXPECT_EQ(after.admitted, before.admitted + 1);
  EXPECT_TRUE(Listed(kept));
  ASSERT_TRUE(kept.Send(Encoded("EXIT")));
  EXPECT_TRUE(kept.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowReaders, ::testing::Values(StallCase{"One", 1}, StallCase{"Ten", 10}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
