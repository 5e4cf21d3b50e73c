// The store under what a crash or a full disk leaves: nothing recorded before
// the damage is lost, the report stays right, and recording goes on.
#include <gtest/gtest.h>

#include <future>
#include <tuple>
#include <mutex>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

#include "daemon/history/history_read.h"
#include "daemon/history/history_summary.h"
#include "daemon/history/usage.h"
#include "history_test_support.h"

namespace {
const long long T0 = 1780000000;  // 2026-05-28, in the middle of a UTC day

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Every line of every file whole and sound.
void ExpectOnlySoundLines(const std::string& folder) {
  for (const std::string& name : ListHistoryFiles(folder)) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(folder + "/" + name, &text));
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << name << ": torn tail left";
      HistoryLine line;
      EXPECT_TRUE(DecodeHistoryLine(text.data() + start, end - start, &line))
          << name << ": " << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

// A server that starts on what is there, records one more session and stops.
void RestartAndRecord(const std::string& folder) {
  std::string problem;
  TestNow() = T0 + 500;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  RecordHistoryLine(Line(HistoryKind::Joined, T0 + 600, 9, "PC9", "10.0.0.9"));
  RecordHistoryLine(Line(HistoryKind::Left, T0 + 700, 9, "", "", "exit"));
  TestNow() = T0 + 800;
  StopHistory();
}

struct Span {
  std::string name;
  long long join, leave;
};

std::vector<Span> Sessions(const std::string& folder) {
  HistoryData data;
  ReadHistory(folder, T0 - 86400, T0 + 86400, T0 + 86400 * 10, &data);
  std::vector<Span> spans;
  for (const HistorySession& s : data.sessions) spans.push_back(Span{data.names[s.name], s.join - T0, s.leave - T0});
  return spans;
}

std::string Describe(const std::vector<Span>& spans) {
  std::string text;
  for (const Span& s : spans) text += s.name + "[" + std::to_string(s.join) + "," + std::to_string(s.leave) + "] ";
  return text;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HistoryClock = TestClock;
    folder = FreshHistoryFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string problem;
    ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
    path = folder + "/" + HistoryFileName(T0);
  }
  void TearDown() override { RemoveHistoryFolder(folder); }
  std::string folder, path;
};

// What a server wrote before it was killed: two sessions joined, the first
// leaving in the line the crash cuts.
const std::string Before = EncodeHistoryLine(Line(HistoryKind::Start, T0)) +
                           EncodeHistoryLine(Line(HistoryKind::Joined, T0 + 10, 1, "PC1", "10.0.0.1")) +
                           EncodeHistoryLine(Line(HistoryKind::Joined, T0 + 20, 2, "PC2", "10.0.0.2"));
const std::string CutLine = EncodeHistoryLine(Line(HistoryKind::Left, T0 + 100, 1, "", "", "silence"));

TEST_F(StoreTest, AWriteCutAtEveryByte) {
  for (size_t cut = 0; cut <= CutLine.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    for (const std::string& name : ListHistoryFiles(folder)) std::remove((folder + "/" + name).c_str());
    WriteFile(path, Before + CutLine.substr(0, cut));
    RestartAndRecord(folder);
    ExpectOnlySoundLines(folder);
    // Whole, the leave counts; torn, both sessions end at the last whole line.
    const long long firstLeft = cut == CutLine.size() ? 100 : 20;
    const std::vector<Span> spans = Sessions(folder);
    ASSERT_EQ(spans.size(), 3u) << Describe(spans);
    EXPECT_EQ(Describe(spans), "PC1[10," + std::to_string(firstLeft) + "] PC2[20," + std::to_string(firstLeft) +
                                   "] PC9[600,700] ");
  }
}

#ifndef _WIN32
// A reader whose taker runs out of memory halfway: its file is closed all the same.
TEST_F(StoreTest, AReaderThatThrowsLeavesNoFileOpen) {
  WriteFile(path, Before);
  const auto openFiles = [] {
    size_t count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return count;
    while (readdir(fds)) ++count;
    closedir(fds);
    return count;
  };
  const size_t before = openFiles();
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(ForEachHistoryLine(path, [](const HistoryLine&) { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(openFiles(), before);
}
#endif

TEST_F(StoreTest, DamagedFiles) {
  std::string corrupted = Before;
  corrupted[corrupted.find("PC2")] = 'Q';  // the checksum no longer fits
  const struct {
    const char* name;
    std::string text;
    const char* sessions;
  } cases[] = {
      {"empty", "", "PC9[600,700] "},
      {"cut inside the first line", Before.substr(0, 7), "PC9[600,700] "},
      {"a corrupted line", corrupted + CutLine, "PC1[10,100] PC9[600,700] "},
      {"a line of garbage in between", Before + "\x01\x02 not a line\n" + CutLine, "PC1[10,100] PC2[20,100] PC9[600,700] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : ListHistoryFiles(folder)) std::remove((folder + "/" + name).c_str());
    WriteFile(path, c.text);
    RestartAndRecord(folder);
    EXPECT_EQ(Describe(Sessions(folder)), c.sessions);
  }
}

TEST_F(StoreTest, SessionsRunOnIntoTheNextDayFile) {
  std::string problem;
  const long long midnight = (T0 / 86400 + 1) * 86400;
  TestNow() = midnight - 100;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  RecordHistoryLine(Line(HistoryKind::Joined, midnight - 50, 1, "PC1", "10.0.0.1"));
  RecordHistoryLine(Line(HistoryKind::Refused, midnight + 10, 0, "", "10.0.0.7", "version"));
  TestNow() = midnight + 3600;
  StopHistory();
  EXPECT_EQ(ListHistoryFiles(folder).size(), 2u);
  // Read from the second day on: the session is still known from its start.
  HistoryData data;
  ReadHistory(folder, midnight + 1000, midnight + 2000, midnight + 86400, &data);
  ASSERT_EQ(data.sessions.size(), 1u);
  EXPECT_EQ(data.sessions[0].join, midnight - 50);
  EXPECT_EQ(data.sessions[0].leave, midnight + 3600);
  // The next run sums up the closed first day, within its first second or two.
  DaySummary summary;
  EXPECT_FALSE(ReadDaySummary(folder, midnight - 86400, &summary));
  TestNow() = midnight + 86400;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  for (int i = 0; i < 60 && !ReadDaySummary(folder, midnight - 86400, &summary); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopHistory();
  ASSERT_TRUE(ReadDaySummary(folder, midnight - 86400, &summary));
  EXPECT_EQ(summary.hours[23].peak, 1);
  EXPECT_EQ(summary.hours[23].seconds, 50);
  EXPECT_EQ(summary.names, std::vector<std::string>{"PC1"});
}

TEST_F(StoreTest, NamesAsTheLogShowsThem) {
  std::string problem;
  TestNow() = T0;
  ASSERT_TRUE(StartHistory(folder, 10000, nullptr, &problem)) << problem;
  SessionRecord record = SessionRecord();
  std::strcpy(record.name, "B\xfcro\t3");  // Windows-1252, with a tab
  std::strcpy(record.addressText, "10.0.0.3");
  record.sessionId = 7;
  RecordJoined(record);
  StopHistory();
  ExpectOnlySoundLines(folder);
  EXPECT_EQ(Describe(Sessions(folder)), "B\xc3\xbcro\\x093[0,0] ");
}

TEST_F(StoreTest, OldFilesRemoved) {
  // The summaries go with their days, and those of days long gone too.
  WriteFile(folder + "/" + UtcDay(T0 - 11 * 86400) + ".sum", "Z\t1\n");
  WriteFile(folder + "/" + UtcDay(T0 - 12 * 86400) + ".sum", "Z\t1\n");
  WriteFile(folder + "/" + UtcDay(T0 - 9 * 86400) + ".sum", "Z\t1\n");
  WriteFile(folder + "/" + HistoryFileName(T0 - 11 * 86400), Before);
  WriteFile(folder + "/" + HistoryFileName(T0 - 9 * 86400), Before);
  WriteFile(path, Before);  // restarted the same day: the clock goes on from the newest file
  std::string problem;
  TestNow() = T0;
  ASSERT_TRUE(StartHistory(folder, 10, nullptr, &problem)) << problem;
  StopHistory();
  const std::vector<std::string> files = ListHistoryFiles(folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], HistoryFileName(T0 - 9 * 86400));
  EXPECT_EQ(ListSummaryFiles(folder), std::vector<std::string>{UtcDay(T0 - 9 * 86400) + ".sum"});
  for (const std::string& name : ListSummaryFiles(folder)) std::remove((folder + "/" + name).c_str());
}

// Written on the recorder's thread, read by the test.
std::mutex WarningsMutex;
std::vector<std::string> Warnings;
void KeepWarning(const std::string& line) {
  std::lock_guard<std::mutex> hold(WarningsMutex);
  Warnings.push_back(line);
}
// Those about recording: the test's clock jumps, which the log notes too.
size_t WarningCount() {
  std::lock_guard<std::mutex> hold(WarningsMutex);
  size_t count = 0;
  for (const std::string& line : Warnings) count += line.find("clock stepped") == std::string::npos ? 1 : 0;
  return count;
}

// TRV_SMALL_DISK: an empty folder on a small file system of its own
// (tests/history/small_disk.sh makes one).
TEST_F(StoreTest, AFullDisk) {
  const char* small = std::getenv("TRV_SMALL_DISK");
  if (!small) GTEST_SKIP() << "needs TRV_SMALL_DISK";
  const std::string disk = std::string(small) + "/history";
  const std::string filler = std::string(small) + "/filler";
  std::string problem;
  Warnings.clear();
  TestNow() = T0;
  ASSERT_TRUE(StartHistory(disk, 10000, KeepWarning, &problem)) << problem;
  RecordHistoryLine(Line(HistoryKind::Joined, T0 + 10, 1, "PC1", "10.0.0.1"));
  TestNow() = T0 + 20;
  {
    HistoryData data;
    for (int i = 0; i < 100; ++i) {
      ReadHistory(disk, T0 - 86400, T0 + 86400, T0 + 20, &data);
      if (!data.sessions.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(data.sessions.size(), 1u);
  }
  FILE* fill = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(fill, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
  }
  std::fclose(fill);
  // Sessions come and go while nothing can be written.
  for (int i = 0; i < 200; ++i) {
    RecordHistoryLine(Line(HistoryKind::Joined, T0 + 30 + i, 100 + i, "PC" + std::to_string(100 + i), "10.0.1.1"));
    RecordHistoryLine(Line(HistoryKind::Left, T0 + 30 + i, 100 + i, "", "", "exit"));
  }
  RecordHistoryLine(Line(HistoryKind::Joined, T0 + 240, 2, "PC2", "10.0.0.2"));  // still there at the end
  for (int i = 0; i < 100 && WarningCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(WarningCount(), 1u);
  std::remove(filler.c_str());
  RecordHistoryLine(Line(HistoryKind::Left, T0 + 400, 1, "", "", "exit"));
  TestNow() = T0 + 500;
  StopHistory();

  ExpectOnlySoundLines(disk);
  HistoryData data;
  ReadHistory(disk, T0 - 86400, T0 + 86400, T0 + 86400, &data);
  ASSERT_EQ(data.gaps.size(), 1u);
  EXPECT_EQ(data.gaps[0].from, T0 + 30);  // the first line lost
  EXPECT_EQ(data.gaps[0].to, T0 + 400);   // the first line written again
  // PC1 until the gap and again after it; PC2 only from the gap's end.
  EXPECT_EQ(Describe(Sessions(disk)), "PC1[10,30] PC1[400,400] PC2[400,500] ");
  EXPECT_EQ(WarningCount(), 2u);  // the warning, and that it records again
}


// A summary whose figures do not add up is ignored: the day is read from its
// lines, as if there were none.
struct HostileSummary {
  const char* name;
  void (*spoil)(std::vector<std::vector<std::string>>& lines);  // tab-split, hour 10 at [10]
};

TEST_F(StoreTest, HostileSummariesIgnored) {
  const long long day = (T0 / 86400 - 1) * 86400, ten = day + 10 * 3600;
  const std::string dayFile = folder + "/" + HistoryFileName(day), sumFile = folder + "/" + UtcDay(day) + ".sum";
  WriteFile(dayFile, EncodeHistoryLine(Line(HistoryKind::Start, day)) +
                         EncodeHistoryLine(Line(HistoryKind::Joined, ten, 1, "PC1", "10.0.0.1")) +
                         EncodeHistoryLine(Line(HistoryKind::Refused, ten + 900, 0, "", "10.0.0.7", "version")) +
                         EncodeHistoryLine(Line(HistoryKind::Left, ten + 1800, 1, "", "", "exit")) +
                         EncodeHistoryLine(Line(HistoryKind::Stop, ten + 1900)));
  WriteFile(path, EncodeHistoryLine(Line(HistoryKind::Start, T0)));  // the day after: the first is closed
  SetTestTimeZone("UTC");
  const auto report = [&] { return PeriodReportCsv(ReadUsage(folder, day, day + 86400, ReportPeriod::Hour, T0)); };
  const std::string fromLines = report();
  SummarizeHistory(folder);
  DaySummary summary;
  ASSERT_TRUE(ReadDaySummary(folder, day, &summary));
  ASSERT_EQ(report(), fromLines);
  std::string sound;
  ASSERT_TRUE(ReadWholeFile(sumFile, &sound));
  std::vector<std::vector<std::string>> soundLines;
  for (size_t start = 0; start < sound.size();) {
    const size_t end = sound.find('\n', start);
    std::vector<std::string> fields;
    for (size_t from = start; from <= end;) {
      const size_t tab = std::min(sound.find('\t', from), end);
      fields.push_back(sound.substr(from, tab - from));
      from = tab + 1;
    }
    soundLines.push_back(fields);
    start = end + 1;
  }
  ASSERT_EQ(soundLines[10][5], "1");  // refused
  const HostileSummary cases[] = {
      {"joins below zero", [](std::vector<std::vector<std::string>>& l) { l[10][4] = "-24"; }},
      {"refused below zero", [](std::vector<std::vector<std::string>>& l) { l[10][5] = "-1"; }},
      {"a peak in another year", [](std::vector<std::vector<std::string>>& l) { l[10][3] = "6857000000000"; }},
      {"a peak before its hour", [](std::vector<std::vector<std::string>>& l) { l[10][3] = std::to_string(std::stoll(l[10][3]) - 1); }},
      {"a peak below zero", [](std::vector<std::vector<std::string>>& l) { l[10][2] = "-1"; }},
      {"more seconds than the peak allows", [](std::vector<std::vector<std::string>>& l) { l[10][6] = "3601"; }},
      {"seconds below zero", [](std::vector<std::vector<std::string>>& l) { l[11][6] = "-5"; }},
      {"more unrecorded than an hour", [](std::vector<std::vector<std::string>>& l) { l[12][7] = "3601"; }},
      {"an hour twice, one missing", [](std::vector<std::vector<std::string>>& l) { l[11][1] = "10"; }},
      {"a mask past the day's hours", [](std::vector<std::vector<std::string>>& l) { l[24][1] = std::to_string(1ul << 24 | 1ul << 10); }},
      {"a mask of no hour", [](std::vector<std::vector<std::string>>& l) { l[24][1] = "0"; }},
      {"connected time with no workstation", [](std::vector<std::vector<std::string>>& l) { l[24][1] = "2048"; }},
      {"joins past the int range", [](std::vector<std::vector<std::string>>& l) { l[10][4] = "4294967297"; }},
      {"a peak with a sign", [](std::vector<std::vector<std::string>>& l) { l[10][2] = "+1"; }},
      {"a mask with a space", [](std::vector<std::vector<std::string>>& l) { l[24][1] = " 1024"; }},
      {"a size with a byte after it", [](std::vector<std::vector<std::string>>& l) { l.back()[1] += "x"; }},
      {"an hour with a byte after it", [](std::vector<std::vector<std::string>>& l) { l[10][8] += "x"; }},
  };
  for (const HostileSummary& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> lines = soundLines;
    c.spoil(lines);
    std::string text;
    for (const auto& fields : lines) {
      for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
      text += "\n";
    }
    WriteFile(sumFile, text);
    EXPECT_FALSE(ReadDaySummary(folder, day, &summary));
    EXPECT_EQ(report(), fromLines);
  }
  std::remove(sumFile.c_str());
}

#ifndef _WIN32
// Odd entries with a history name: each is skipped, named once, and nothing
// outside the folder changes, whether it was there at the start or came
// while recording.
struct OddEntry {
  const char* name;
  long long day;  // whose name it takes
  // Makes it at path; false to skip the row here. outside: a file beside the folder.
  bool (*make)(const std::string& path, const std::string& outside);
};

bool MakeFolder(const std::string& path, const std::string&) { return mkdir(path.c_str(), 0755) == 0; }
bool MakeFifo(const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0644) == 0; }
bool MakeSocket(const std::string& path, const std::string&) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = sockaddr_un();
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the name stays
  return bound;
}
bool MakeLink(const std::string& path, const std::string& outside) { return symlink(outside.c_str(), path.c_str()) == 0; }
bool MakeSparse(const std::string& path, const std::string&) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  const bool made = fd >= 0 && ftruncate(fd, 1LL << 40) == 0;
  if (fd >= 0) close(fd);
  return made;
}
bool MakeUnreadable(const std::string& path, const std::string&) {
  if (geteuid() == 0) return false;  // root reads a file of mode 000 all the same
  WriteFile(path, Before);
  return chmod(path.c_str(), 0) == 0;
}

// A torn tail: a repair that followed a link would cut it.
const std::string OutsideText = "outside, not the history's\ntorn";

class OddEntryTest : public StoreTest, public ::testing::WithParamInterface<std::tuple<OddEntry, bool>> {};

TEST_P(OddEntryTest, SkippedAtStartWhileRunningAndInTheReport) {
  const OddEntry& entry = std::get<0>(GetParam());
  const bool whileRunning = std::get<1>(GetParam());
  if (entry.make == MakeUnreadable && geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  const std::string outside = folder + "-outside";
  WriteFile(outside, OutsideText);
  const long long before = T0 - 2 * 86400;
  WriteFile(folder + "/" + HistoryFileName(before),
            EncodeHistoryLine(Line(HistoryKind::Start, before)) +
                EncodeHistoryLine(Line(HistoryKind::Joined, before + 10, 7, "PC7", "10.0.0.7")) +
                EncodeHistoryLine(Line(HistoryKind::Left, before + 20, 7, "", "", "exit")));
  const std::string odd = folder + "/" + HistoryFileName(entry.day);
  bool made = !whileRunning && entry.make(odd, outside);
  if (!whileRunning && !made) {
    std::remove(outside.c_str());
    GTEST_SKIP() << "cannot make " << entry.name << " here";
  }
  Warnings.clear();
  // A hang (a FIFO's open) fails the test instead of stopping it.
  auto run = std::async(std::launch::async, [&] {
    std::string problem;
    TestNow() = T0;
    EXPECT_TRUE(StartHistory(folder, 10000, KeepWarning, &problem)) << problem;
    RecordHistoryLine(Line(HistoryKind::Joined, T0 + 10, 1, "PC1", "10.0.0.1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    if (whileRunning) made = entry.make(odd, outside);
    // The next day: the day just closed is summed up, every file listed again.
    RecordHistoryLine(Line(HistoryKind::Left, T0 + 86400, 1, "", "", "exit"));
    TestNow() = T0 + 86400 + 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    StopHistory();
    HistoryData data;
    ReadHistory(folder, T0 - 5 * 86400, T0 + 5 * 86400, T0 + 10 * 86400, &data);
    std::vector<Span> spans;
    for (const HistorySession& s : data.sessions) spans.push_back(Span{data.names[s.name], s.join - T0, s.leave - T0});
    return spans;
  });
  if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << entry.name << ": the history hung";
    std::_Exit(1);
  }
  const std::vector<Span> spans = run.get();
  if (!made) {
    std::remove(outside.c_str());
    GTEST_SKIP() << "cannot make " << entry.name << " here";
  }
  // Taking today's name, the odd entry leaves today unrecorded: PC1 is known from the next day on.
  EXPECT_EQ(Describe(spans), entry.day == T0 ? "PC7[-172790,-172780] PC1[86400,86400] "
                                             : "PC7[-172790,-172780] PC1[10,86400] ");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(outside, &text));
  EXPECT_EQ(text, OutsideText);
  size_t naming = 0;
  for (const std::string& line : Warnings) naming += line.find("skipped " + odd) != std::string::npos ? 1 : 0;
  EXPECT_EQ(naming, 1u) << "warnings naming " << odd;
  chmod(odd.c_str(), 0644);
  rmdir(odd.c_str());
  std::remove(odd.c_str());
  std::remove(outside.c_str());
}

// Each at the start and made while running; today's file is there by then.
std::vector<std::tuple<OddEntry, bool>> OddEntries() {
  const OddEntry entries[] = {
      {"Folder", T0 - 86400, MakeFolder},      {"Fifo", T0 - 86400, MakeFifo},
      {"Socket", T0 - 86400, MakeSocket},      {"LinkOutside", T0 - 86400, MakeLink},
      {"LinkAsToday", T0, MakeLink},           {"FifoAsToday", T0, MakeFifo},
      {"SparseTerabyte", T0 - 86400, MakeSparse}, {"Unreadable", T0 - 86400, MakeUnreadable},
  };
  std::vector<std::tuple<OddEntry, bool>> cases;
  for (const OddEntry& entry : entries) {
    cases.emplace_back(entry, false);
    if (entry.day != T0) cases.emplace_back(entry, true);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OddEntryTest, ::testing::ValuesIn(OddEntries()),
    [](const ::testing::TestParamInfo<std::tuple<OddEntry, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_WhileRunning" : "_AtStart");
    });
#endif
}  // namespace
