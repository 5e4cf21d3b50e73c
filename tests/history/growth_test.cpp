// What a day of history may cost: a day's file stops keeping joins and
// refusals one by one at its limit and counts them by the minute instead;
// names are cut as the status cuts them; and today's figures come from what
// the recorder wrote, the same as reading the file back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "daemon/common/settings.h"
#include "daemon/common/status_text.h"
#include "daemon/common/terminal_text.h"
#include "daemon/history/history_read.h"
#include "daemon/history/history_report.h"
#include "daemon/history/usage.h"
#include "history_test_support.h"

namespace {
const long long Day = 1780012800;  // 2026-05-29T00:00:00Z

std::mutex WarningsMutex;
std::vector<std::string> Warnings;
void KeepWarning(const std::string& line) {
  std::lock_guard<std::mutex> lock(WarningsMutex);
  Warnings.push_back(line);
}

long long FileSize(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  const long long size = std::ftell(file);
  std::fclose(file);
  return size;
}

// The day by hour as the page and the report have it.
std::vector<PeriodFigures> ByHour(const std::string& folder, long long now) {
  return ReadUsage(folder, Day, Day + 86400, ReportPeriod::Hour, now);
}
// The same from the lines themselves.
std::vector<PeriodFigures> ByHourFromLines(const std::string& folder, long long now) {
  HistoryData data;
  ReadHistory(folder, Day, Day + 86400, now, &data);
  return PeriodFiguresOf(data, PeriodBounds(Day, Day + 86400, ReportPeriod::Hour));
}

int TotalJoins(const std::vector<PeriodFigures>& periods) {
  int joins = 0;
  for (const PeriodFigures& p : periods) joins += p.joins;
  return joins;
}

// The recorder writes once a second: wait until the day shows all joins.
bool WaitForJoins(const std::string& folder, long long now, int joins) {
  for (int i = 0; i < 100; ++i) {
    if (TotalJoins(ByHour(folder, now)) == joins) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string Describe(const PeriodFigures& p) {
  return std::to_string(p.start) + " peak " + std::to_string(p.peak) + "@" + std::to_string(p.peakAt) + " joins " +
         std::to_string(p.joins) + " ws " + std::to_string(p.workstations) + " refused " + std::to_string(p.refused) +
         " s " + std::to_string(p.seconds) + " unrec " + std::to_string(p.unrecorded) + (p.partial ? " partial" : "");
}

std::string Describe(const std::vector<PeriodFigures>& periods) {
  std::string text;
  for (const PeriodFigures& p : periods) text += Describe(p) + "\n";
  return text;
}

class GrowthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HistoryClock = TestClock;
    Warnings.clear();
    folder = FreshHistoryFolder("growth");
  }
  void TearDown() override {
    StopHistory();
    SetHistoryDayLimit(DefaultHistoryDayLimit);
    RemoveHistoryFolder(folder);
  }
  std::string folder;
};

// Sessions joining one every 2 s, three at once at most, with long names, and
// a refusal every 20 s.
struct Hour {
  int hour;
  int sessions;
  bool partlyRecorded;
};

TEST_F(GrowthTest, PastTheDaysLimitJoinsRefusalsAndPeaksAreCounted) {
  const Hour hours[] = {{9, 100, false}, {10, 1700, true}, {11, 100, true}, {12, 0, false}};
  SetHistoryDayLimit(1);
  TestNow() = Day + 8 * 3600;
  std::string problem;
  ASSERT_TRUE(StartHistory(folder, 10000, KeepWarning, &problem)) << problem;
  int32_t session = 0;
  int joins = 0;
  long long last = 0;
  std::deque<int32_t> open;
  for (const Hour& h : hours) {
    for (int i = 0; i < h.sessions; ++i) {
      const long long join = Day + h.hour * 3600LL + i * 2;
      if (open.size() == 3) {
        RecordHistoryLine(Line(HistoryKind::Left, join, open.front(), "", "", "exit"));
        open.pop_front();
      }
      const std::string name = "PC-" + std::to_string(i % 50) + std::string(500, 'x');
      RecordHistoryLine(Line(HistoryKind::Joined, join, ++session, name, "10.0.0.1"));
      open.push_back(session);
      if (i % 10 == 0) RecordHistoryLine(Line(HistoryKind::Refused, join, 0, "", "10.0.0.2", "version"));
      ++joins;
      last = join + 1;
    }
    for (int32_t id : open) RecordHistoryLine(Line(HistoryKind::Left, last, id, "", "", "exit"));
    open.clear();
  }
  TestNow() = last + 61;
  ASSERT_TRUE(WaitForJoins(folder, TestNow(), joins)) << Describe(ByHour(folder, TestNow()));
  const std::vector<PeriodFigures> live = ByHour(folder, TestNow());
  const long long size = FileSize(folder + "/" + HistoryFileName(Day));
  EXPECT_LE(size, 1024 * 1024);
  EXPECT_GT(size, 1024 * 1024 - 200 * 1024);
  // What the page shows is what the file gives, read by minute counts and lines.
  EXPECT_EQ(Describe(live), Describe(ByHourFromLines(folder, TestNow())));
  StopHistory();
  EXPECT_EQ(Describe(ByHour(folder, TestNow())), Describe(live));
  for (const Hour& h : hours) {
    const PeriodFigures& p = live[h.hour];
    SCOPED_TRACE(h.hour);
    EXPECT_EQ(p.joins, h.sessions);
    EXPECT_EQ(p.refused, (h.sessions + 9) / 10);
    EXPECT_EQ(p.peak, h.sessions ? 3 : 0);
    EXPECT_EQ(p.partial, h.partlyRecorded);
  }
  std::lock_guard<std::mutex> lock(WarningsMutex);
  int limitLines = 0;
  for (const std::string& line : Warnings) limitLines += line.find("limit of 1 MB") != std::string::npos;
  EXPECT_EQ(limitLines, 1);
}

TEST_F(GrowthTest, ANameIsKeptCutAsTheStatusShowsIt) {
  TestNow() = Day + 3600;
  std::string problem;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  SessionRecord record = SessionRecord();
  std::memset(record.name, 1, sizeof record.name - 1);  // 1,024 control bytes: four shown each
  std::strcpy(record.addressText, "10.0.0.3");
  record.sessionId = 7;
  RecordJoined(record);
  StopHistory();
  HistoryData data;
  ReadHistory(folder, Day, Day + 86400, Day + 86400, &data);
  ASSERT_EQ(data.names.size(), 1u);
  EXPECT_EQ(data.names[0], ShortTerminalName(record.name, sizeof record.name, StatusNameBytes));
  EXPECT_LE(data.names[0].size(), StatusNameBytes + std::strlen(ShortenedNameMark));
}

// Random days of joins, leaves and refusals: the recorder's figures of today
// are those of its file read back.
class TodayAsTheFileSays : public GrowthTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TodayAsTheFileSays, EveryHour) {
  std::mt19937 random(GetParam());
  TestNow() = Day + 6 * 3600;
  std::string problem;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  std::vector<int32_t> open;
  int32_t next = 0;
  int joins = 0;
  long long time = Day + 6 * 3600;
  for (int i = 0; i < 400; ++i) {
    time += random() % 4 == 0 ? 0 : random() % 400;  // often several in one second
    const unsigned what = random() % 10;
    if (what < 5 || open.empty()) {
      open.push_back(++next);
      RecordHistoryLine(Line(HistoryKind::Joined, time, next, "PC-" + std::to_string(random() % 12), "10.0.0.1"));
      ++joins;
    } else if (what < 9) {
      const size_t which = random() % open.size();
      RecordHistoryLine(Line(HistoryKind::Left, time, open[which], "", "", "exit"));
      open.erase(open.begin() + static_cast<long>(which));
    } else {
      RecordHistoryLine(Line(HistoryKind::Refused, time, 0, "", "10.0.0.9", "version"));
    }
  }
  TestNow() = time + 30;
  ASSERT_TRUE(WaitForJoins(folder, TestNow(), joins));
  EXPECT_EQ(Describe(ByHour(folder, TestNow())), Describe(ByHourFromLines(folder, TestNow())));
#ifndef _WIN32
  // Today's figures do not come from its file (Windows renames no open file).
  const std::string file = folder + "/" + HistoryFileName(Day);
  ASSERT_EQ(std::rename(file.c_str(), (file + ".aside").c_str()), 0);
  EXPECT_EQ(TotalJoins(ByHour(folder, TestNow())), joins);
  ASSERT_EQ(std::rename((file + ".aside").c_str(), file.c_str()), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Seeds, TodayAsTheFileSays, ::testing::Values(1u, 2u, 3u, 4u, 5u));
}  // namespace
