// The listener and the sessions go on when single connections misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "workstation.h"

namespace {

// Small buffers, so that a workstation that does not read soon stalls its
// session's sends.
const int SmallBuffers = 8192;

unsigned short Port() { return TestListenerPort(SmallBuffers); }

void JoinAndLeave(unsigned short port, const std::string& name) {
  Workstation w(port);
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.Send(Encoded(JoinText(name, "T"))));
  std::string answer = w.ReadFrame();
  ASSERT_EQ(answer.size(), static_cast<size_t>(Frame));
  EXPECT_EQ(Hex(answer).substr(0, 18), Hex(Encoded("ADDED~T~")).substr(0, 18));
  ASSERT_TRUE(w.Send(Encoded("EXIT")));
  EXPECT_TRUE(w.ServerClosed());
}

TEST(AcceptMends, ResetBurstLeavesTheListenerAccepting) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();
  for (int i = 0; i < 300; ++i) {
    Workstation w(port);
    ASSERT_TRUE(w.Connected()) << "connection " << i;
    w.Reset();
  }
  JoinAndLeave(port, "after-burst");
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

TEST(SendMends, NonReadingWorkstationHoldsUpOthersOnlyUntilItsSendFails) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation stuck(port, SmallBuffers);
  ASSERT_TRUE(stuck.Connected());
  ASSERT_TRUE(stuck.Send(Encoded(JoinText("stuck", "S"))));
  ASSERT_EQ(stuck.ReadFrame().size(), static_cast<size_t>(Frame));

  // Keep-alives without reading a single answer: the session's answers fill
  // the buffers until its send stalls while it holds the gate. The
  // workstation's own sends then stall too and give up after 1 s.
  SetSendTimeout(stuck.Socket(), 1000);
  int sent = 0;
  while (sent < 20000 && stuck.Send(Encoded("alive"))) ++sent;
  EXPECT_LT(sent, 20000) << "the server never stopped reading";

  const auto start = std::chrono::steady_clock::now();
  Workstation other(port);
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Send(Encoded(JoinText("other", "O"))));
  std::string answer = other.ReadFrame();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(answer.size(), static_cast<size_t>(Frame));
  // Generous: the bound is 5 s; without it the join would never be answered.
  EXPECT_LT(waited, std::chrono::seconds(20));

  const ServerState after = ReadServerState();
  EXPECT_EQ(after.admitted, before.admitted + 1);
  bool stuckListed = false, otherListed = false;
  for (const TableEntry& e : after.table) {
    stuckListed = stuckListed || e.port == stuck.LocalPort();
    otherListed = otherListed || e.port == other.LocalPort();
  }
  EXPECT_FALSE(stuckListed) << "the stalled session must have ended";
  EXPECT_TRUE(otherListed);
  EXPECT_TRUE(stuck.ServerClosed());

  ASSERT_TRUE(other.Send(Encoded("EXIT")));
  EXPECT_TRUE(other.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

}  // namespace
