// Many workstations joining, keeping alive and leaving at the same time.
#include <gtest/gtest.h>

#include <ostream>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sleep.h"
#include "workstation.h"

namespace {

// One-shot countdown: Wait blocks until CountDown has been called count times. The test uses two
// of them: joined, so the main thread inspects the server only once every thread is admitted and
// idle, and go(1), which holds all threads until that inspection is done.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void CountDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Notifies only at exactly zero, but Wait tests count_ <= 0, so extra CountDown calls past
    // zero still let waiters through.
    if (--count_ == 0) done_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_;
};

// Results of one workstation thread; each thread writes only its own slot, and the fields written
// before joined.CountDown are visible to the main thread through the latch's mutex.
struct Outcome {
  bool connected = false;
  std::string added;  // the decoded answer to the join
  unsigned short port = 0;
  int keepAlivesAnswered = 0;
  bool leftCleanly = false;
};

enum class Leaving { Exit, Close, Reset };

struct CrowdCase {
  const char* title;
  int workstations;
  int keepAlives;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.title; }

class Crowd : public ::testing::TestWithParam<CrowdCase> {};

// Undoes Mirror byte by byte and stops at the first byte that decodes to zero, so a frame's
// padding is dropped; a frame with no such byte decodes whole.
std::string Decoded(const std::string& frame) {
  std::string text;
  for (char c : frame) {
    unsigned char plain = Mirror(static_cast<unsigned char>(c));
    if (plain == 0) break;
    text += static_cast<char>(plain);
  }
  return text;
}

TEST_P(Crowd, CountAndTableFollowTheLiveSessions) {
  const CrowdCase& c = GetParam();
  const unsigned short port = TestListenerPort();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  std::vector<Outcome> outcomes(static_cast<size_t>(c.workstations));
  Latch joined(c.workstations), go(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < c.workstations; ++i) {
    threads.emplace_back([&, i] {
      Outcome& out = outcomes[static_cast<size_t>(i)];
      Workstation w(port);
      out.connected = w.Connected();
      out.port = w.LocalPort();
      if (out.connected && w.Send(Encoded(JoinText("WS" + std::to_string(i), "T" + std::to_string(i))))) {
        out.added = Decoded(w.ReadFrame());
      }
      // Counted down even when connecting or joining failed, so joined.Wait cannot hang; the
      // failure shows in the assertions instead.
      joined.CountDown();
      go.Wait();
      for (int k = 0; k < c.keepAlives; ++k) {
        if (!w.Send(Encoded("alive"))) break;
        if (w.ReadFrame() != Plain("_")) break;
        ++out.keepAlivesAnswered;
      }
      // i % 3 spreads the ways of leaving: 0 sends EXIT, 1 closes, 2 resets, then 3 sends EXIT
      // again.
      switch (static_cast<Leaving>(i % 3)) {
        case Leaving::Exit:
          out.leftCleanly = w.Send(Encoded("EXIT")) && w.ServerClosed();
          break;
        case Leaving::Close:
          w.Close();
          // Close and Reset get no answer to wait for; the server's removal of their sessions is
          // checked later by polling.
          out.leftCleanly = true;
          break;
        case Leaving::Reset:
          w.Reset();
          out.leftCleanly = true;
          break;
      }
    });
  }
  joined.Wait();

  // Read while every thread waits at go, so the table holds exactly this crowd plus the entries
  // from before.
  const ServerState all = ReadServerState();
  EXPECT_EQ(all.admitted, before.admitted + c.workstations);
  EXPECT_EQ(all.table.size(), before.table.size() + static_cast<size_t>(c.workstations));
  std::set<int32_t> ids;
  for (int i = 0; i < c.workstations; ++i) {
    const Outcome& out = outcomes[static_cast<size_t>(i)];
    ASSERT_TRUE(out.connected) << i;
    int listed = 0;
    // Entries are matched by the workstation's local port; the name and the id in its ADDED answer
    // must agree with that entry.
    for (const TableEntry& e : all.table) {
      if (e.port != out.port) continue;
      ++listed;
      EXPECT_EQ(e.name, "WS" + std::to_string(i));
      EXPECT_EQ(out.added, "ADDED~T" + std::to_string(i) + "~" + std::to_string(e.id));
      ids.insert(e.id);
    }
    EXPECT_EQ(listed, 1) << "workstation " << i;
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(c.workstations)) << "ids must be distinct";

  go.CountDown();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < c.workstations; ++i) {
    EXPECT_EQ(outcomes[static_cast<size_t>(i)].keepAlivesAnswered, c.keepAlives) << i;
    EXPECT_TRUE(outcomes[static_cast<size_t>(i)].leftCleanly) << i;
  }

  // Closed and reset connections end at the sessions' next receive.
  ServerState after = ReadServerState();
  // Loops until the admitted count returns to its earlier value, since closed and reset sessions
  // end only at their next receive.
  while (after.admitted != before.admitted) {
    Sleep(10);
    after = ReadServerState();
  }
  EXPECT_EQ(after.table.size(), before.table.size());
  EXPECT_EQ(static_cast<size_t>(after.admitted), after.table.size());
  for (const TableEntry& e : after.table) {
    for (const Outcome& out : outcomes) EXPECT_NE(e.port, out.port);
  }
  // The next id only grows, one per admission, and does not fall back when sessions end: 100
  // workstations move it by 100.
  EXPECT_EQ(after.nextId, before.nextId + c.workstations);
}

INSTANTIATE_TEST_SUITE_P(Cases, Crowd,
                         ::testing::Values(CrowdCase{"HundredWorkstations", 100, 3},
                                           CrowdCase{"TwoHundredQuickOnes", 200, 1}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.title); });

}  // namespace
