// The status writer without memory or without its thread, and a join whose
// table addition finds no memory: the server goes on, logs what it lost, and
// the status counts what was admitted. Failures are injected through the
// program's replaceable allocation function (allocation_failures.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "allocation_failures.h"
#include "daemon/common/status_text.h"
#include "daemon/common/terminal_text.h"
#include "daemon/linux/log.h"
#include "daemon/linux/session_log.h"
#include "daemon/linux/status_file.h"
#include "platform/sleep.h"
#include "table/admitted_count.h"
#include "table_fixture.h"
#include "workstation.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `--status` as the program runs it, on the test's directory.
std::string StatusOutput(const std::string& directory, int* code) {
  testing::internal::CaptureStdout();
  *code = PrintServerStatus({directory});
  return testing::internal::GetCapturedStdout();
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

// The gate is free when another thread gets it within a few seconds.
bool GateIsFree() {
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([taken] {
    TakeMessageGate();
    ReleaseMessageGate();
    *taken = true;
  }).detach();
  return Eventually([&] { return taken->load(); });
}

class StatusWithoutMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ExemptThisThreadFromAllocationFailures();
    char base[] = "/tmp/trv-memory-test.XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    base_ = base;
    directory_ = base_ + "/trvlicman";
    logPath_ = base_ + "/log";
    log_ = std::fopen(logPath_.c_str(), "w");
    ASSERT_NE(log_, nullptr);
    StartLog(log_);
    EmptyTable();
    AdmittedCount.store(0);
    std::string problem;
    ASSERT_TRUE(OpenStatusDirectory(directory_, false, &problem)) << problem;
  }
  void TearDown() override {
    StopFailingAllocations();
    StopStatusWriter();
    StartLog(stdout);
    std::fclose(log_);
    EmptyTable();
    AdmittedCount.store(0);
    std::system(("rm -rf " + base_).c_str());
  }
  bool LogHas(const std::string& text) {
    return Eventually([&] { return ReadAll(logPath_).find(text) != std::string::npos; });
  }
  ::testing::AssertionResult StatusSays(const std::string& text) {
    int code = 0;
    std::string shown;
    if (Eventually([&] {
          shown = StatusOutput(directory_, &code);
          return shown == text && code == 0;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "--status exits " << code << " with:\n" << shown;
  }

  std::string base_, directory_, logPath_;
  std::FILE* log_ = nullptr;
};

TEST_F(StatusWithoutMemory, WriterThreadThatCannotStartIsLogged) {
  AdmittedCount.store(3);
  int failuresLeft = -1;
  // A thread of its own: the test's thread is exempt from the failures.
  std::thread starter([&] {
    FailAllocations(1, 0);  // the writer thread's start is the first allocation
    StartStatusWriter();
    failuresLeft = AllocationFailuresLeft();
    StopFailingAllocations();
  });
  starter.join();
  EXPECT_EQ(failuresLeft, 0) << "the writer's start allocated nothing";
  EXPECT_TRUE(LogHas("Status file not kept up to date: its writer thread could not start")) << ReadAll(logPath_);
  // The status of the start is there all the same.
  EXPECT_TRUE(StatusSays("Connected Systems:\n\nConnected workstations: 3\n"));
}

TEST_F(StatusWithoutMemory, TextWithoutMemoryUnderTheGateIsLoggedAndRetried) {
  const std::string name(1000, 'W');
  // The status file shows a name this long shortened, with its mark.
  const std::string shown = ShortTerminalName(name.c_str(), name.size(), StatusNameBytes);
  AddConnectedSystem(MakeRecord(name, "10.0.0.7", 0));
  AdmittedCount.store(1);
  StartStatusWriter();
  ASSERT_TRUE(StatusSays("Connected Systems:\n\n" + shown + "  (10.0.0.7)\n\nConnected workstations: 1\n"));

  // The copy of the long name, taken under the gate, finds no memory.
  AdmittedCount.store(7);
  FailAllocations(1, 0, StatusNameBytes);
  MarkStatusChanged();
  ASSERT_TRUE(Eventually([] { return AllocationFailuresLeft() == 0; })) << "the writer allocated nothing";
  EXPECT_TRUE(LogHas("Status file not updated: out of memory")) << ReadAll(logPath_);
  EXPECT_TRUE(GateIsFree()) << "the failed text kept the gate";

  // Memory back: the writer tries again by itself.
  StopFailingAllocations();
  EXPECT_TRUE(StatusSays("Connected Systems:\n\n" + shown + "  (10.0.0.7)\n\nConnected workstations: 7\n"));
  EXPECT_TRUE(LogHas("Status file updated again"));
}

// A join is admitted although its table entry finds no memory: the count says
// 1 while the table is empty, and so must the status.
TEST_F(StatusWithoutMemory, StatusCountsWhatWasAdmittedNotTheTable) {
  PlugInSessionEvents(HeadlessSessionEvents);
  StartStatusWriter();
  const unsigned short port = TestListenerPort();
  ASSERT_NE(port, 0);
  Workstation w(port);
  ASSERT_TRUE(w.Connected());
  Sleep(300);  // its session has started
  FailAllocations(1, 0, 2 * sizeof(SessionRecord));  // the table's first block, with room for more than one entry
  ASSERT_TRUE(w.Send(Encoded(JoinText("lost", "L"))));
  ASSERT_EQ(w.ReadFrame().size(), static_cast<size_t>(Frame));
  EXPECT_EQ(AllocationFailuresLeft(), 0) << "the table addition allocated nothing";
  StopFailingAllocations();
  const ServerState state = ReadServerState();
  EXPECT_EQ(state.admitted, 1);
  EXPECT_TRUE(state.table.empty());
  EXPECT_TRUE(StatusSays("Connected Systems:\n\nConnected workstations: 1\n")) << ReadAll(logPath_);
  ASSERT_TRUE(w.Send(Encoded("EXIT")));
  EXPECT_TRUE(w.ServerClosed());
  EXPECT_TRUE(StatusSays("Connected Systems:\n\nConnected workstations: 0\n"));
}

}  // namespace
