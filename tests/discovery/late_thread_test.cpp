// A thread that outlives its stopper's wait keeps its socket: the number is
// not closed under it (and so not reused), and it goes when the thread ends.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <thread>

#include "platform/sleep.h"
#include "platform/sockets.h"

namespace {
bool IsOpen(SOCKET socket) { return fcntl(socket, F_GETFD) != -1; }

TEST(LateSocketThread, KeepsItsSocketUntilItEnds) {
  const SOCKET blocked = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(blocked, INVALID_SOCKET);
  SocketThreadState* state = new SocketThreadState(blocked);
  std::atomic<bool> release{false};
  // Busy with something else than its socket, past the stopper's wait.
  std::thread late([state, &release] {
    while (!release.load()) Sleep(10);
    EXPECT_TRUE(state->stopping.load()) << "a late thread must still see its own stop";
    LeaveSocketThread(state);
  });
  StopSocketThread(state);  // gives up after ThreadEndWaitMs
  EXPECT_TRUE(IsOpen(blocked)) << "closed under a thread that still runs";
  release = true;
  late.join();
  EXPECT_FALSE(IsOpen(blocked)) << "the thread that ended last did not close it";
}

TEST(LateSocketThread, AThreadThatEndsInTimeLeavesTheCloseToTheStopper) {
  const SOCKET blocked = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(blocked, INVALID_SOCKET);
  SocketThreadState* state = new SocketThreadState(blocked);
  std::thread quick([state] {
    while (!state->stopping.load()) Sleep(1);
    LeaveSocketThread(state);
  });
  StopSocketThread(state);
  quick.join();
  EXPECT_FALSE(IsOpen(blocked));
}
}  // namespace
