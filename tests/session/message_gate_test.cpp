// MessageGate: threads that wait for it sleep until it is free, instead of
// waking to look; a site's worth of sessions may wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/session_protocol.h"
#include "platform/sleep.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

// The CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  auto ms = [](const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
#else
  timespec now;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return -1;
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
#endif
}

TEST(MessageGate, WaitersUseNoCpuWhileItIsHeld) {
  const int Waiters = 200;
  std::atomic<int> waiting{0};
  std::atomic<int> through{0};
  TakeMessageGate();
  std::vector<std::thread> threads;
  for (int i = 0; i < Waiters; ++i) {
    threads.emplace_back([&] {
      ++waiting;
      TakeMessageGate();
      ++through;
      ReleaseMessageGate();
    });
  }
  while (waiting.load() < Waiters) Sleep(10);
  Sleep(200);  // until each has gone from its start into the wait

  const double before = ProcessCpuMs();
  Sleep(1000);
  const double used = ProcessCpuMs() - before;
  const int throughWhileHeld = through.load();
  ReleaseMessageGate();
  for (std::thread& t : threads) t.join();

  ASSERT_GE(before, 0);
  EXPECT_EQ(throughWhileHeld, 0) << "a waiter took the gate while it was held";
  EXPECT_EQ(through.load(), Waiters);
  // Polling every 10 ms costs 200 threads some 200 ms of a second (400 ms
  // under Wine); blocking, under 1 ms (Wine counts in 10 ms steps: 0 to 20).
  EXPECT_LT(used, 50.0) << "the waiting threads used " << used << " ms of CPU while the gate was held";
}

}  // namespace
