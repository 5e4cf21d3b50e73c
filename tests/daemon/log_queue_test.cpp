// The log queue against an output that stops: callers never wait, lines that
// do not fit are dropped and counted, the count is logged once lines flow
// again, and the stop gives up on a stuck output in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/common/log_queue.h"

namespace {

// An output that blocks until opened; each test has its own, because a
// writer left stuck by one test keeps its output.
struct Output {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool entered = false;  // the writer has a line in hand
  std::vector<std::string> written;

  void Write(const std::string& line) {
    std::unique_lock<std::mutex> hold(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [this] { return open; });
    written.push_back(line);
    changed.notify_all();
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    changed.notify_all();
  }
  bool WaitForEntered() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return entered; });
  }
  bool WaitForWritten(size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return written.size() >= count; });
  }
};

std::string Notice(unsigned long long count) { return std::to_string(count) + " dropped"; }

// Never destroyed: a writer stuck in one may still wait on it at the exit.
Output& Flowing = *new Output;
void WriteFlowing(const std::string& line) { Flowing.Write(line); }
Output& Stuck = *new Output;
void WriteStuck(const std::string& line) { Stuck.Write(line); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LogQueue, AStoppedOutputDropsAndCountsThenSaysHowMany) {
  ASSERT_TRUE(StartLogQueue(WriteFlowing, Notice, 10));
  QueueLogLine("first");
  ASSERT_TRUE(Flowing.WaitForEntered());  // the writer holds it and waits on the output
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) QueueLogLine("line " + std::to_string(i));
  EXPECT_LT(SecondsSince(start), 1.0) << "a caller waited for the output";

  Flowing.Open();
  ASSERT_TRUE(Flowing.WaitForWritten(10));
  QueueLogLine("after");
  ASSERT_TRUE(Flowing.WaitForWritten(12));
  EXPECT_TRUE(StopLogQueue(1000));
  std::vector<std::string> expected = {"first"};
  for (int i = 0; i < 9; ++i) expected.push_back("line " + std::to_string(i));  // one place kept for the notice
  expected.push_back("21 dropped");
  expected.push_back("after");
  std::lock_guard<std::mutex> hold(Flowing.mutex);
  EXPECT_EQ(Flowing.written, expected);
}

TEST(LogQueue, StopGivesUpOnAStuckOutput) {
  ASSERT_TRUE(StartLogQueue(WriteStuck, Notice, 10));
  QueueLogLine("never written");
  QueueLogLine("nor this");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(StopLogQueue(300));
  EXPECT_LT(SecondsSince(start), 1.0);
}

}  // namespace
