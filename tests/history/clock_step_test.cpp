// The recorder under a wall clock that steps: the files kept and the report
// stay as a steady clock leaves them; a summary that cannot be written is
// tried again after a while, not every second.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "daemon/history/history_read.h"
#include "daemon/history/history_summary.h"
#include "history_test_support.h"

namespace {
const long long T0 = 1780000000;  // 2026-05-28, in the middle of a UTC day
const long long Day = 86400;
const long long Midnight = (T0 / Day + 1) * Day;
const long long KeepDays = 3;

std::atomic<long long> Steady{1000000};
long long TestSteadyClock() { return Steady; }

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

bool WaitFor(const std::string& path, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    std::string have;
    if (ReadWholeFile(path, &have) && have.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string Report(const std::string& folder) {
  HistoryData data;
  ReadHistory(folder, T0 - 10 * Day, T0 + 800 * Day, T0 + 900 * Day, &data);
  std::string text;
  for (const HistorySession& s : data.sessions)
    text += data.names[s.name] + "[" + std::to_string(s.join - T0) + "," + std::to_string(s.leave - T0) + "] ";
  return text;
}

std::string Listing(const std::string& folder) {
  std::string text;
  for (const std::string& name : ListHistoryFiles(folder)) text += name.substr(0, 10) + " ";
  return text;
}

struct Turn {
  long long wall;    // what the wall clock shows now
  long long steady;  // seconds that really passed since the last turn
};

struct StepCase {
  const char* name;
  std::vector<Turn> turns;
  long long join, leave;  // PC1's
  int keptBack;  // the day files from this many days back to today are there afterwards
  int steps;     // logged
};

std::mutex WarningsMutex;
std::vector<std::string> Warnings;
void KeepWarning(const std::string& line) {
  std::lock_guard<std::mutex> hold(WarningsMutex);
  Warnings.push_back(line);
}
int StepWarnings() {
  std::lock_guard<std::mutex> hold(WarningsMutex);
  int steps = 0;
  for (const std::string& line : Warnings) steps += line.find("clock stepped") != std::string::npos ? 1 : 0;
  return steps;
}

class ClockStepTest : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    HistoryClock = TestClock;
    HistorySteadyClock = TestSteadyClock;
    folder = FreshHistoryFolder(std::string("clock-") + GetParam().name);
    std::string problem;
    ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
  }
  void TearDown() override {
    for (const std::string& name : ListHistoryFiles(folder)) std::remove((folder + "/" + name).c_str());
    RemoveHistoryFolder(folder);
    HistorySteadyClock = SteadyDefault;
  }
  std::string folder;
  long long (*SteadyDefault)() = HistorySteadyClock;
};

TEST_P(ClockStepTest, LosesNothingCountsNothingTwice) {
  const StepCase& c = GetParam();
  // Three closed days with a session each, within the days kept.
  for (int back = 3; back >= 1; --back) {
    const long long day = T0 - back * Day;
    WriteFile(folder + "/" + HistoryFileName(day),
              EncodeHistoryLine(Line(HistoryKind::Start, day)) +
                  EncodeHistoryLine(Line(HistoryKind::Joined, day + 10, back, "OLD" + std::to_string(back), "10.0.0.9")) +
                  EncodeHistoryLine(Line(HistoryKind::Left, day + 20, back, "", "", "exit")) +
                  EncodeHistoryLine(Line(HistoryKind::Stop, day + 30)));
  }
  std::string problem;
  TestNow() = T0;
  Warnings.clear();
  ASSERT_TRUE(StartHistory(folder, KeepDays, KeepWarning, &problem)) << problem;
  RecordHistoryLine(Line(HistoryKind::Joined, c.join, 1, "PC1", "10.0.0.1"));
  for (const Turn& turn : c.turns) {
    Steady += turn.steady;
    TestNow() = turn.wall;
    const HistoryLine refused = Line(HistoryKind::Refused, turn.wall, 0, "", "10.0.0.99", "version");
    RecordHistoryLine(refused);
    ASSERT_TRUE(WaitFor(folder + "/" + HistoryFileName(turn.wall), EncodeHistoryLine(refused)))
        << "not written at " << turn.wall - T0;
  }
  RecordHistoryLine(Line(HistoryKind::Left, c.leave, 1, "", "", "exit"));
  Steady += c.leave + 5 - TestNow();
  TestNow() = c.leave + 5;
  StopHistory();

  for (int back = c.keptBack; back >= 0; --back)
    EXPECT_GE(PlainFileSize(folder + "/" + HistoryFileName(T0 - back * Day)), 0)
        << back << " days back gone; files: " << Listing(folder);
  EXPECT_EQ(StepWarnings(), c.steps);
  // What is kept reads as before; PC1 once, from its join to its leave.
  std::string expected;
  for (int back = c.keptBack; back >= 1; --back)
    expected += "OLD" + std::to_string(back) + "[" + std::to_string(-back * Day + 10) + "," + std::to_string(-back * Day + 20) + "] ";
  expected += "PC1[" + std::to_string(c.join - T0) + "," + std::to_string(c.leave - T0) + "] ";
  const std::string report = Report(folder);
  EXPECT_EQ(report.substr(report.size() - std::min(report.size(), expected.size())), expected) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockStepTest,
    ::testing::Values(
        StepCase{"TwoYearsAheadForFiveSeconds",
                 {{T0 + 60, 50}, {T0 + 730 * Day, 1}, {T0 + 730 * Day + 5, 5}, {T0 + 66, 1}},
                 T0 + 10, T0 + 100, 3, 2},
        StepCase{"ADayBackForAnHour",
                 {{T0 + 60, 50}, {T0 - Day + 70, 10}, {T0 - Day + 3670, 3600}, {T0 + 3680, 10}},
                 T0 + 10, T0 + 3700, 3, 2},
        // Joined in a day file that has no start line: carried into the day before, then joined.
        StepCase{"ADayBackAfterAJoinPastMidnight",
                 {{Midnight + 200, Midnight + 200 - T0}, {Midnight - Day + 210, 10}, {Midnight - Day + 3810, 3600},
                  {Midnight + 3820, 10}},
                 Midnight + 100, Midnight + 3900, 2, 2},
        // At the steady midnight retention drops the oldest day; a day later than that it must not drop more.
        StepCase{"ADayAheadAtMidnight", {{Midnight - 5, Midnight - 5 - T0}, {Midnight + Day + 1, 6}},
                 T0 + 10, Midnight + Day + 10, 2, 1}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A summary write that fails: the attempts on the steady clock.
std::atomic<int> Attempts{0};
bool FailingWrite(const std::string&, const std::string&) {
  ++Attempts;
  return false;
}

TEST(SummaryRetry, BacksOffWhenItCannotBeWritten) {
  HistoryClock = TestClock;
  long long (*steadyDefault)() = HistorySteadyClock;
  bool (*writeDefault)(const std::string&, const std::string&) = WriteSummaryFile;
  HistorySteadyClock = TestSteadyClock;
  WriteSummaryFile = FailingWrite;
  const std::string folder = FreshHistoryFolder("summary-retry");
  std::string problem;
  ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
  WriteFile(folder + "/" + HistoryFileName(T0 - Day),
            EncodeHistoryLine(Line(HistoryKind::Start, T0 - Day)) + EncodeHistoryLine(Line(HistoryKind::Stop, T0 - Day + 5)));
  Attempts = 0;
  TestNow() = T0;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); };
  // {seconds the steady clock moves on, attempts by then}: a minute, then doubling.
  const struct {
    long long wait;
    int attempts;
  } steps[] = {{0, 1}, {30, 1}, {31, 2}, {61, 2}, {60, 3}, {239, 3}, {2, 4}};
  for (const auto& step : steps) {
    Steady += step.wait;
    TestNow() += step.wait;
    settle();
    EXPECT_EQ(Attempts, step.attempts) << "after " << step.wait << " s more";
  }
  WriteSummaryFile = writeDefault;
  Steady += 481;
  TestNow() += 481;
  DaySummary summary;
  for (int i = 0; i < 60 && !ReadDaySummary(folder, T0 / Day * Day - Day, &summary); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopHistory();
  EXPECT_TRUE(ReadDaySummary(folder, T0 / Day * Day - Day, &summary));
  HistorySteadyClock = steadyDefault;
  RemoveHistoryFolder(folder);
}

// A failure inside the thread (here no memory for a summary) is logged, and
// the thread goes on recording.
bool ThrowingWrite(const std::string&, const std::string&) { throw std::length_error("basic_string::_M_create"); }

TEST(SummaryRetry, AFailureInsideTheThreadIsLogged) {
  HistoryClock = TestClock;
  bool (*writeDefault)(const std::string&, const std::string&) = WriteSummaryFile;
  WriteSummaryFile = ThrowingWrite;
  const std::string folder = FreshHistoryFolder("summary-throws");
  std::string problem;
  ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
  WriteFile(folder + "/" + HistoryFileName(T0 - Day), EncodeHistoryLine(Line(HistoryKind::Start, T0 - Day)));
  Warnings.clear();
  TestNow() = T0;
  ASSERT_TRUE(StartHistory(folder, 10000, KeepWarning, &problem)) << problem;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const HistoryLine joined = Line(HistoryKind::Joined, T0 + 2, 1, "PC1", "10.0.0.1");
  RecordHistoryLine(joined);
  EXPECT_TRUE(WaitFor(folder + "/" + HistoryFileName(T0), EncodeHistoryLine(joined)));
  StopHistory();
  WriteSummaryFile = writeDefault;
  bool logged = false;
  {
    std::lock_guard<std::mutex> hold(WarningsMutex);
    for (const std::string& line : Warnings) logged = logged || line.find("_M_create") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  RemoveHistoryFolder(folder);
}

// A start on a clock years ahead of the newest day file: the days are counted
// back from that file until the clock has run steadily for a day.
TEST(ClockAtStart, YearsAheadRemovesNothing) {
  HistoryClock = TestClock;
  long long (*steadyDefault)() = HistorySteadyClock;
  HistorySteadyClock = TestSteadyClock;
  const std::string folder = FreshHistoryFolder("clock-at-start");
  std::string problem;
  ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
  for (int back = 3; back >= 1; --back)
    WriteFile(folder + "/" + HistoryFileName(T0 - back * Day), EncodeHistoryLine(Line(HistoryKind::Start, T0 - back * Day)));
  TestNow() = T0 + 730 * Day;
  ASSERT_TRUE(StartHistory(folder, KeepDays, nullptr, &problem)) << problem;
  StopHistory();
  for (int back = 3; back >= 1; --back)
    EXPECT_GE(PlainFileSize(folder + "/" + HistoryFileName(T0 - back * Day)), 0) << back << " days back gone";
  HistorySteadyClock = steadyDefault;
  for (const std::string& name : ListHistoryFiles(folder)) std::remove((folder + "/" + name).c_str());
  RemoveHistoryFolder(folder);
}
}  // namespace
