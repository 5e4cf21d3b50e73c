// The report's figures against a small history worked out by hand, in a time
// zone with daylight saving (Berlin: 2026-03-29 has 23 hours).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "daemon/history/history_read.h"
#include "daemon/history/history_report.h"
#include "daemon/history/history_summary.h"
#include "daemon/history/local_time.h"
#include "daemon/history/report_command.h"
#include "history_test_support.h"

namespace {
// UTC 2026-03-28 00:00.
const long long Mar28 = 1774656000;
// Seconds in an hour. The lines below are given as offsets from UTC midnight, so Mar28 + 8 * H is
// 08:00 UTC, which is 09:00 in Berlin's winter time (+01:00).
const long long H = 3600;

// The history is recorded once and shared by every test of the suite. The last test also adds
// summaries, so it must run after the others have read the folder from its lines alone.
class ReportTest : public ::testing::Test {
 protected:
  // The zone is set before anything is recorded or reported. The test clock is then moved past the
  // last line before the stop, so the session still open ends at the stop time.
  static void SetUpTestSuite() {
    SetTestTimeZone("Europe/Berlin");
    std::string problem;
    // Recording starts an hour before the first join, so the whole hand-worked history falls after
    // the start.
    folder = StartTestHistory("report", Mar28 + 7 * H, &problem);  // 08:00 CET
    ASSERT_FALSE(folder.empty()) << problem;
    const HistoryLine lines[] = {
        Line(HistoryKind::Joined, Mar28 + 8 * H, 1, "PC-A", "10.0.0.1"),       // 09:00-11:00
        Line(HistoryKind::Joined, Mar28 + 9 * H, 2, "Büro, 3", "10.0.0.2"),    // 10:00-12:30
        Line(HistoryKind::Left, Mar28 + 10 * H, 1, "", "", "exit"),
        Line(HistoryKind::Left, Mar28 + 11 * H + 1800, 2, "", "", "silence"),
        Line(HistoryKind::Refused, Mar28 + 14 * H, 0, "", "10.0.0.9", "version"),
        Line(HistoryKind::Joined, Mar28 + 22 * H, 3, "PC-C", "10.0.0.3"),      // 23:00 to 01:00, across midnight
        Line(HistoryKind::Left, Mar28 + 24 * H, 3, "", "", "exit"),
        Line(HistoryKind::Joined, Mar28 + 24 * H + 1800, 4, "PC-A", "10.0.0.4"),  // 01:30 CET to 04:30 CEST: 2 h
        Line(HistoryKind::Joined, Mar28 + 26 * H, 5, "PC-E", "10.0.0.5"),       // 04:00 CEST, open at the stop
        Line(HistoryKind::Left, Mar28 + 26 * H + 1800, 4, "", "", "error"),
    };
    // Each line carries its own time, so the test clock does not have to follow the lines.
    for (const HistoryLine& line : lines) RecordHistoryLine(line);
    // Mar28 + 28 * H is 04:00 UTC on the 29th, which is 06:00 summer time. PC-E's session is cut
    // there, giving it 2 hours.
    TestNow() = Mar28 + 28 * H;  // 06:00 CEST: stops with PC-E connected
    StopHistory();
  }
  // The suite's setup still runs on Windows. There the zone is left as it was, and each test is
  // skipped before it reads anything.
  void SetUp() override {
#ifdef _WIN32
    // The C runtime's TZ takes no rule for the European change dates.
    GTEST_SKIP() << "needs a time zone with the European daylight-saving rules";
#endif
  }
  static void TearDownTestSuite() { RemoveHistoryFolder(folder); }
  static std::string folder;
};
std::string ReportTest::folder;

// Runs the report with the given options as its argument vector (no program name) and returns what
// it wrote. The report's "now" is thirty days past Mar28, so every recorded day lies in the past.
// A non-zero exit fails the calling test.
std::string Report(const std::string& folder, std::vector<const char*> args) {
  FILE* out = std::tmpfile();
  EXPECT_EQ(RunReport(static_cast<int>(args.size()), args.data(), folder, Mar28 + 30 * 24 * H, out, stderr), 0);
  // The report leaves the position at the end of what it wrote. Rewinding lets it be read back
  // from the start.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, got);
  std::fclose(out);
  return text;
}

// The range is inclusive, so there are three rows. On the 28th: PC-A 2 h, Büro 2.5 h, and PC-C's
// hour before midnight make 5.50, with a peak of 2 at 10:00. On the 29th: PC-C's hour after
// midnight, PC-A's 2 h and PC-E's 2 h make 5.00. The 30th starts at +02:00.
TEST_F(ReportTest, ByDayAcrossMidnightAndTheChangeToSummerTime) {
  EXPECT_EQ(Report(folder, {"--from", "2026-03-28", "--to", "2026-03-30", "--by", "day"}),
            "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,unrecorded_hours,partly_recorded,seats,peak_reached_seats\r\n"
            "2026-03-28T00:00:00+01:00,2,2026-03-28T10:00:00+01:00,3,3,1,5.50,0.00,0,,\r\n"
            "2026-03-29T00:00:00+01:00,2,2026-03-29T04:00:00+02:00,2,3,0,5.00,0.00,0,,\r\n"
            "2026-03-30T00:00:00+02:00,0,,0,0,0,0.00,0.00,0,,\r\n");
}

// The day of the change to summer time runs from 00:00 CET to 00:00 CEST, which is 23 hours, so it
// has 23 hourly rows.
TEST_F(ReportTest, ByHourTheShortDayHas23Hours) {
  const std::string csv = Report(folder, {"--from", "2026-03-29", "--to", "2026-03-29", "--by", "hour"});
  size_t rows = 0;
  for (char c : csv) rows += c == '\n';
  // One header row plus 23 hourly rows.
  EXPECT_EQ(rows, 1u + 23u);
  // The 01:00 row holds only PC-A's half hour from 01:30, because PC-C left at 01:00. The next row
  // found is 03:00+02:00, with no 02:00 row between. In it PC-A is connected for the whole hour
  // and has no join.
  EXPECT_NE(csv.find("2026-03-29T01:00:00+01:00,1,2026-03-29T01:30:00+01:00,1,1,0,0.50,0.00,0,,\r\n"
                     "2026-03-29T03:00:00+02:00,1,2026-03-29T03:00:00+02:00,0,1,0,1.00,0.00,0,,\r\n"),
            std::string::npos)
      << csv;
}

// Weeks start on Monday the 30th, so the first row starts at the range's start, Saturday the 28th.
// It holds both days: 5.50 + 5.00 = 10.50 hours, 5 joins, and 4 distinct names.
TEST_F(ReportTest, ByWeekAndMonthCutAtTheRange) {
  EXPECT_EQ(Report(folder, {"--from", "2026-03-28", "--to", "2026-04-01", "--by", "week"}),
            "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,unrecorded_hours,partly_recorded,seats,peak_reached_seats\r\n"
            "2026-03-28T00:00:00+01:00,2,2026-03-28T10:00:00+01:00,5,4,1,10.50,0.00,0,,\r\n"
            "2026-03-30T00:00:00+02:00,0,,0,0,0,0.00,0.00,0,,\r\n");
  // March carries the same totals as the week above. April is empty and starts at +02:00.
  EXPECT_EQ(Report(folder, {"--from", "2026-03-01", "--to", "2026-04-30", "--by", "month"}),
            "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,unrecorded_hours,partly_recorded,seats,peak_reached_seats\r\n"
            "2026-03-01T00:00:00+01:00,2,2026-03-28T10:00:00+01:00,5,4,1,10.50,0.00,0,,\r\n"
            "2026-04-01T00:00:00+02:00,0,,0,0,0,0.00,0.00,0,,\r\n");
}

// PC-A has two sessions over two addresses, and the later address is shown. PC-E's last_seen is
// the stop time. The name holding a comma is quoted.
TEST_F(ReportTest, Workstations) {
  EXPECT_EQ(Report(folder, {"--from", "2026-03-28", "--to", "2026-03-29", "--workstations"}),
            "name,last_address,sessions,hours,first_seen,last_seen\r\n"
            "\"Büro, 3\",10.0.0.2,1,2.50,2026-03-28T10:00:00+01:00,2026-03-28T12:30:00+01:00\r\n"
            "PC-A,10.0.0.4,2,4.00,2026-03-28T09:00:00+01:00,2026-03-29T04:30:00+02:00\r\n"
            "PC-C,10.0.0.3,1,2.00,2026-03-28T23:00:00+01:00,2026-03-29T01:00:00+01:00\r\n"
            "PC-E,10.0.0.5,1,2.00,2026-03-29T04:00:00+02:00,2026-03-29T06:00:00+02:00\r\n");
}

// Last: it adds summaries, which must not change a figure.
TEST_F(ReportTest, SummariesGiveTheSameFigures) {
  // The hourly case starts a day before the first file, which takes in a day with no lines.
  const std::vector<std::vector<const char*>> cases = {
      {"--from", "2026-03-28", "--to", "2026-03-30", "--by", "day"},
      {"--from", "2026-03-27", "--to", "2026-03-30", "--by", "hour"},
      {"--from", "2026-03-28", "--to", "2026-04-01", "--by", "week"},
      {"--from", "2026-03-01", "--to", "2026-04-30", "--by", "month"}};
  // These figures come from the day lines alone, since no summary exists yet.
  std::vector<std::string> fromLines;
  for (const auto& args : cases) fromLines.push_back(Report(folder, args));
  const auto expectSame = [&](const char* how) {
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Report(folder, cases[i]), fromLines[i]) << how << " " << cases[i][5];
  };
  SummarizeHistory(folder);  // the first day (and the day before, empty); the second is the last file
  long long rawFrom;
  // The bounds cover the UTC days 27 to 30. Only the two summed-up days so far are returned.
  EXPECT_EQ(SummariesFor(folder, PeriodBounds(Mar28 - H, Mar28 + 71 * H, ReportPeriod::Hour), &rawFrom).size(), 2u);
  expectSame("first day summed up");
  // A later start closes the second day.
  FILE* later = std::fopen((folder + "/" + HistoryFileName(Mar28 + 3 * 24 * H)).c_str(), "wb");
  std::fclose(later);
  SummarizeHistory(folder);
  // With the 29th closed, all four UTC days the bounds touch have a summary.
  EXPECT_EQ(SummariesFor(folder, PeriodBounds(Mar28 - H, Mar28 + 71 * H, ReportPeriod::Hour), &rawFrom).size(), 4u);
  expectSame("both days summed up");
  // A line added to a summed-up day voids its summary.
  FILE* first = std::fopen((folder + "/" + HistoryFileName(Mar28)).c_str(), "ab");
  const std::string refused = EncodeHistoryLine(Line(HistoryKind::Refused, Mar28 + 15 * H, 0, "", "10.0.0.8", "version"));
  std::fwrite(refused.data(), 1, refused.size(), first);
  std::fclose(first);
  // A second refused join on the 28th shows the day was read again from its lines.
  EXPECT_NE(Report(folder, cases[0]).find("2026-03-28T00:00:00+01:00,2,2026-03-28T10:00:00+01:00,3,3,2,"), std::string::npos);
}

// Each case is an option error, and every one must end with exit code 2. The cases are an unknown
// period, an impossible date, a missing value, a date in another form, a start after the end, --by
// together with --workstations, and an unknown option. The same file takes both the output and the
// errors.
TEST(ReportOptions, RefusedWithTheUsage) {
  const std::vector<std::vector<const char*>> cases = {
      {"--by", "year"}, {"--from", "2026-02-30"}, {"--from"}, {"--to", "28.03.2026"},
      {"--from", "2026-03-02", "--to", "2026-03-01"}, {"--workstations", "--by", "day"}, {"--everything"}};
  for (const auto& args : cases) {
    FILE* sink = std::tmpfile();
    EXPECT_EQ(RunReport(static_cast<int>(args.size()), args.data(), "/nonexistent", Mar28, sink, sink), 2) << args[0];
    std::fclose(sink);
  }
}

// A folder that cannot be read is no history: the report fails, naming it.
TEST(ReportOptions, UnreadableFolderFailsNamingIt) {
  // A folder name made and then removed again, so nothing is there.
  const std::string missing = FreshHistoryFolder("report-missing");
  RemoveHistoryFolder(missing);
  // A regular file given as the folder. On the platforms that run that case, listing it fails.
  const std::string parent = FreshHistoryFolder("report-file"), file = parent + "/2026-03-28.log";
  std::string problem;
  ASSERT_TRUE(MakeHistoryFolder(parent, &problem)) << problem;
  std::fclose(std::fopen(file.c_str(), "wb"));
  const struct {
    std::string folder;
    int exitCode;
    const char* says;
  } cases[] = {
      {missing, 0, "No usage history in "},
#ifndef _WIN32
      // Listing it fails as it does for another user's folder (root may list those).
      {file, 1, "Cannot read the usage history in "},
#endif
  };
  const char* args[] = {"--workstations"};
  for (const auto& c : cases) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    EXPECT_EQ(RunReport(1, args, c.folder, Mar28, out, err), c.exitCode) << c.folder;
    // On success only the CSV header is written. On failure nothing is written, so the position
    // stays at 0.
    EXPECT_EQ(std::ftell(out) > 0, c.exitCode == 0) << c.folder;  // the CSV header or nothing
    std::rewind(err);
    char said[512] = "";
    // The buffer is terminated after the bytes that were read.
    said[std::fread(said, 1, sizeof said - 1, err)] = 0;
    // rfind at position 0 checks that the message starts with the expected text followed by the
    // folder.
    EXPECT_EQ(std::string(said).rfind(c.says + c.folder, 0), 0u) << said;
    std::fclose(out);
    std::fclose(err);
  }
  RemoveHistoryFolder(parent);
}

// A field is quoted when it holds a comma, a quote, a newline or a leading space, and a quote
// inside it is doubled. An empty field stays empty.
TEST(Csv, FieldsQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {{"PC1", "PC1"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {" lead", "\" lead\""},
               {"a\nb", "\"a\nb\""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}
}  // namespace
