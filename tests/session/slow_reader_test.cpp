// A workstation that stops reading its answers: while its session's send is
// stalled under the gate, the others wait, but only for the send bound.
#include <gtest/gtest.h>

#include <chrono>

#include "workstation.h"

namespace {

// Small buffers, so that a workstation that does not read soon stalls its
// session's sends.
const int SmallBuffers = 8192;

unsigned short Port() { return TestListenerPort(SmallBuffers); }

TEST(SlowReader, HoldsUpOthersOnlyUntilItsSendFails) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation stuck(port, SmallBuffers);
  ASSERT_TRUE(stuck.Connected());
  ASSERT_TRUE(stuck.Send(Encoded(JoinText("stuck", "S"))));
  ASSERT_EQ(stuck.ReadFrame().size(), static_cast<size_t>(Frame));

  // Keep-alives without reading a single answer: the session's answers fill
  // the buffers until its send stalls while it holds the gate. The
  // workstation's own sends then stall too and give up soon after, so that
  // the other workstation below meets the stalled send.
  SetSendTimeout(stuck.Socket(), 200);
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
  // The send bound is 1 s; the other join waited at most that, and a little
  // for the gate's polling.
  EXPECT_LT(waited, std::chrono::milliseconds(1500));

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
