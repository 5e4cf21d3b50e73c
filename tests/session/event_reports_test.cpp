// A front end's report that throws (a log line without memory) is lost: the
// session it reports on is answered and goes on as if it had been made.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "net/session_events.h"
#include "workstation.h"

namespace {

std::atomic<int> Joined{0}, Ended{0}, Refused{0};

void ThrowOnJoined(const SessionRecord&, int32_t) {
  ++Joined;
  throw std::bad_alloc();
}
void ThrowOnEnded(const SessionRecord&, SessionEnd, int32_t) {
  ++Ended;
  throw std::bad_alloc();
}
void ThrowOnRefused(const SessionRecord&) {
  ++Refused;
  throw std::bad_alloc();
}

unsigned short Port() {
  PlugInSessionEvents(SessionEvents{ThrowOnJoined, ThrowOnEnded, ThrowOnRefused, nullptr});  // before the listener starts
  return TestListenerPort();
}

std::string Decoded(const std::string& frame) {
  std::string text;
  for (char c : frame) {
    const char plain = static_cast<char>(Mirror(static_cast<unsigned char>(c)));
    if (plain == '\0') break;
    text += plain;
  }
  return text;
}

TEST(EventReports, ThatThrowLeaveTheSessionsServed) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation w(port);
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.Send(Encoded(JoinText("PC1", "T"))));
  EXPECT_EQ(Decoded(w.ReadFrame()), "ADDED~T~" + std::to_string(before.nextId));
  EXPECT_EQ(Joined.load(), 1);
  ASSERT_TRUE(w.Send(Encoded("alive")));
  EXPECT_EQ(w.ReadFrame(), Plain("_"));

  Workstation old(port);
  ASSERT_TRUE(old.Connected());
  ASSERT_TRUE(old.Send(Encoded("ADDUSER~V1.00~PC2~T")));
  EXPECT_EQ(Decoded(old.ReadFrame()), "WrongVersion~");
  EXPECT_TRUE(old.ServerClosed());
  EXPECT_EQ(Refused.load(), 1);

  ASSERT_TRUE(w.Send(Encoded("EXIT")));
  EXPECT_TRUE(w.ServerClosed());
  const ServerState after = ReadServerState();
  EXPECT_EQ(Ended.load(), 1);
  EXPECT_EQ(after.admitted, before.admitted);
  EXPECT_EQ(after.table.size(), before.table.size());

  // The gate was released on every path: the next workstation is served.
  Workstation next(port);
  SetReceiveTimeout(next.Socket(), 10000);
  ASSERT_TRUE(next.Send(Encoded(JoinText("PC3", "N"))));
  EXPECT_EQ(Decoded(next.ReadFrame()), "ADDED~N~" + std::to_string(before.nextId + 1));
}

}  // namespace
