// The listener on its real port 55555: only inside the test namespace.
#include <gtest/gtest.h>

#include "test_netns.h"
#include "workstation.h"

namespace {

SOCKET HoldPort() {
  SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#ifndef _WIN32
  // Like the listener, so that TIME_WAIT entries of an earlier run in this
  // namespace do not stand in for the holder; it still refuses a second listener.
  int reuse = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(SessionPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(holder, 1) != 0) {
    closesocket(holder);
    return INVALID_SOCKET;
  }
  return holder;
}

// One test: the steps depend on each other's port state.
TEST(SessionListenerPort, RefusesAHeldPortThenServesJoins) {
  ASSERT_NETNS();
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);  // keeps the library up across the listener's clean-ups

  SOCKET holder = HoldPort();
  ASSERT_NE(holder, INVALID_SOCKET);
  ASSERT_TRUE(OpenSessionSocket());
  EXPECT_FALSE(StartSessionListener());
  EXPECT_EQ(ListenSocket, INVALID_SOCKET);
  closesocket(holder);

  ASSERT_TRUE(OpenSessionSocket());
  ASSERT_TRUE(StartSessionListener());
  const ServerState before = ReadServerState();
  Workstation w(SessionPort);
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.Send(Encoded(JoinText("PC1", "T1"))));
  EXPECT_EQ(Hex(w.ReadFrame()), Hex(Encoded("ADDED~T1~" + std::to_string(before.nextId))));
  const ServerState joined = ReadServerState();
  ASSERT_EQ(joined.table.size(), before.table.size() + 1);
  EXPECT_EQ(joined.table.back().address, "127.0.0.1");
  EXPECT_EQ(joined.table.back().port, w.LocalPort());
  ASSERT_TRUE(w.Send(Encoded("EXIT")));
  EXPECT_TRUE(w.ServerClosed());
}

}  // namespace
