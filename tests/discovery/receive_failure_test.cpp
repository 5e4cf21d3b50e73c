// A receive failure that repeats forever (here: a descriptor that is no
// socket) is reported, but not at full speed.
#include <gtest/gtest.h>

#include <atomic>

#include "net/discovery.h"
#include "platform/error_box.h"
#include "platform/sleep.h"
#include "platform/threads.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {
std::atomic<int> Reports{0};
void CountReport(const char*, const char*) { ++Reports; }

SOCKET NotASocket() {
#ifdef _WIN32
  SOCKET closed = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  closesocket(closed);
  return closed;
#else
  return open("/dev/null", O_RDONLY);  // stays open, so the number is not reused
#endif
}

TEST(DiscoveryReceiveFailure, RepeatedFailureIsReportedOncePerPause) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SetErrorBoxHandler(CountReport);
  DiscoverySocket = NotASocket();
  ASSERT_TRUE(StartThread(DiscoveryResponder, nullptr));
  Sleep(2 * RepeatedReceiveFailurePauseMs + RepeatedReceiveFailurePauseMs / 2);
  // At once, then once after each pause: three reports in two and a half pauses.
  EXPECT_GE(Reports.load(), 2);
  EXPECT_LE(Reports.load(), 4);
}
}  // namespace
