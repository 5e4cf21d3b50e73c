// Workstations that stop reading their answers: their sessions' sends stall,
// but not under the gate, so the others are answered as usual, and each
// stalled session ends when its send bound runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sleep.h"
#include "workstation.h"

namespace {

// Small buffers, so that a workstation that does not read soon stalls its
// session's sends.
const int SmallBuffers = 8192;

unsigned short Port() { return TestListenerPort(SmallBuffers); }

typedef std::chrono::steady_clock Clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Joins without reading the answer, then sends keep-alives and reads none:
// the session's answers fill the buffers until its send stalls, and the
// workstation's own sends then stall too and give up soon after. Returns
// false when the server never stopped reading.
bool JoinAndStopReading(Workstation& w, const std::string& name) {
  if (!w.Connected() || !w.Send(Encoded(JoinText(name, "S")))) return false;
  SetSendTimeout(w.Socket(), 200);
  int sent = 0;
  while (sent < 20000 && w.Send(Encoded("alive"))) ++sent;
  return sent < 20000;
}

bool Listed(const ServerState& state, const Workstation& w) {
  for (const TableEntry& e : state.table) {
    if (e.port == w.LocalPort()) return true;
  }
  return false;
}

// Waits (bounded) until the server has dropped every one of these sessions.
bool AllDropped(const std::vector<std::unique_ptr<Workstation>>& ws, long long boundMs) {
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < boundMs) {
    const ServerState state = ReadServerState();
    bool any = false;
    for (const auto& w : ws) any = any || Listed(state, *w);
    if (!any) return true;
    Sleep(10);
  }
  return false;
}

TEST(SlowReader, HoldsUpNobodyAndEndsAtItsSendBound) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  std::vector<std::unique_ptr<Workstation>> stuck;
  stuck.emplace_back(new Workstation(port, SmallBuffers));
  ASSERT_TRUE(JoinAndStopReading(*stuck[0], "stuck")) << "the server never stopped reading";

  // The stuck session's send is stalled now, for most of its 1 s bound.
  const Clock::time_point start = Clock::now();
  Workstation other(port);
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Send(Encoded(JoinText("other", "O"))));
  std::string answer = other.ReadFrame();
  const long long waited = MsSince(start);
  ASSERT_EQ(answer.size(), static_cast<size_t>(Frame));
  // Well under what remains of the stalled send's bound.
  EXPECT_LT(waited, 500) << "the join waited for the stalled send";

  // Ended by its send bound, not by its 30 s silence: nothing was read.
  EXPECT_TRUE(AllDropped(stuck, 5000)) << "the stalled session was not ended by its send bound";
  EXPECT_TRUE(stuck[0]->ServerClosed());
  const ServerState after = ReadServerState();
  EXPECT_EQ(after.admitted, before.admitted + 1);
  EXPECT_TRUE(Listed(after, other));

  ASSERT_TRUE(other.Send(Encoded("EXIT")));
  EXPECT_TRUE(other.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

TEST(SlowReader, TenThatNeverReadLeaveOthersRoundTripsShort) {
  const unsigned short port = Port();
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

  const int NonReaders = 10;
  std::vector<std::unique_ptr<Workstation>> silent;
  for (int i = 0; i < NonReaders; ++i) silent.emplace_back(new Workstation(port, SmallBuffers));
  std::atomic<int> stalled{0};
  std::vector<std::thread> floods;
  for (int i = 0; i < NonReaders; ++i) {
    floods.emplace_back([&, i] {
      if (JoinAndStopReading(*silent[static_cast<size_t>(i)], "silent" + std::to_string(i))) ++stalled;
    });
  }
  for (std::thread& t : floods) t.join();
  const bool dropped = AllDropped(silent, 30000);
  measuring = false;
  measure.join();

  EXPECT_EQ(stalled.load(), NonReaders) << "the server never stopped reading";
  EXPECT_TRUE(dropped) << "the stalled sessions were not ended by their send bound";
  ASSERT_FALSE(keptFailed.load());
  EXPECT_GE(roundTrips.load(), 10);
  EXPECT_LT(longestMs.load(), 100) << "a round trip waited for a stalled send";

  EXPECT_EQ(ReadServerState().admitted, before.admitted + 1);
  ASSERT_TRUE(kept.Send(Encoded("EXIT")));
  EXPECT_TRUE(kept.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

}  // namespace
