// Out of memory in a session thread ends that session only: the server, the
// gate and every other session go on. The failures are injected through the
// program's replaceable allocation function (allocation_failures.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "allocation_failures.h"
#include "platform/sleep.h"
#include "workstation.h"

namespace {

enum class Before { Connected, Admitted };

struct MemoryCase {
  const char* name;
  Before state;      // where the session is when the allocation fails
  size_t failSize;   // exact size, or 0 for "from failFrom bytes on"
  size_t failFrom;
  std::string send;  // what the workstation sends after arming ("" = nothing)
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override { ExemptThisThreadFromAllocationFailures(); }
  void TearDown() override { StopFailingAllocations(); }
};

// A session thread's own block is far larger than a connection record; the
// fields of a message are clsString objects of their own.
const size_t SessionBlock = 2048;

TEST_P(OutOfMemory, EndsThatSessionOnly) {
  const MemoryCase& c = GetParam();
  const unsigned short port = TestListenerPort();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation bystander(port);  // admitted before, and still served after
  ASSERT_TRUE(bystander.Connected());
  ASSERT_TRUE(bystander.Send(Encoded(JoinText("bystander", "B"))));
  ASSERT_EQ(bystander.ReadFrame().size(), static_cast<size_t>(Frame));

  std::unique_ptr<Workstation> w;
  auto arm = [&] { FailAllocations(1, c.failSize, c.failFrom); };
  if (c.state == Before::Connected && c.send.empty()) arm();  // fails while the session starts
  w.reset(new Workstation(port));
  ASSERT_TRUE(w->Connected());
  if (c.state == Before::Admitted) {
    ASSERT_TRUE(w->Send(Encoded(JoinText("victim", "V"))));
    ASSERT_EQ(w->ReadFrame().size(), static_cast<size_t>(Frame));
    EXPECT_EQ(ReadServerState().admitted, before.admitted + 2);
  } else if (!c.send.empty()) {
    // A waiting session answers nothing to show that it runs: give its
    // thread time to start, so that the failure meets the message.
    Sleep(300);
  }
  if (!c.send.empty()) {
    arm();
    ASSERT_TRUE(w->Send(Encoded(c.send)));
  }
  EXPECT_TRUE(w->ServerClosed()) << "the session did not end";
  EXPECT_EQ(AllocationFailuresLeft(), 0) << "the allocation was never made";
  StopFailingAllocations();

  // Only that session ended: its entry and count are gone, the bystander's stay.
  ServerState after = ReadServerState();
  EXPECT_EQ(after.admitted, before.admitted + 1);
  ASSERT_EQ(after.table.size(), before.table.size() + 1);
  EXPECT_EQ(after.table.back().name, "bystander");

  // The gate was released: the bystander is answered, and a new join is admitted.
  SetReceiveTimeout(bystander.Socket(), 10000);
  ASSERT_TRUE(bystander.Send(Encoded("alive")));
  EXPECT_EQ(bystander.ReadFrame().size(), static_cast<size_t>(Frame));
  Workstation next(port);
  SetReceiveTimeout(next.Socket(), 10000);
  ASSERT_TRUE(next.Send(Encoded(JoinText("next", "N"))));
  EXPECT_EQ(next.ReadFrame().size(), static_cast<size_t>(Frame));
  ASSERT_TRUE(next.Send(Encoded("EXIT")));
  EXPECT_TRUE(next.ServerClosed());
  ASSERT_TRUE(bystander.Send(Encoded("EXIT")));
  EXPECT_TRUE(bystander.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfMemory,
    ::testing::Values(MemoryCase{"SessionThreadStart", Before::Connected, 0, SessionBlock, ""},
                      MemoryCase{"JoinWhileWaiting", Before::Connected, sizeof(clsString), 0, JoinText("victim", "V")},
                      MemoryCase{"KeepAliveWhileAdmitted", Before::Admitted, sizeof(clsString), 0, "alive"}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
