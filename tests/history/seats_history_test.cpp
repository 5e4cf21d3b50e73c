// The seats in force kept beside the history, and each period's seats in the report.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "daemon/history/history_seats.h"
#include "history_test_support.h"

namespace {

// A file that cannot be opened gives an empty string. The first step of KeptOnlyWhenTheyChange
// relies on this.
std::string FileText(const std::string& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each line is "time seats;". A line without its closing ';' is dropped, along with what follows
// it up to the next newline. A line with a time that is not a number, negative seats, too many
// seats, or nothing in it is also dropped. A line with an earlier time replaces the lines after
// it, so 2000 70 drops 3000 60.
TEST(SeatsFile, WholeSoundLinesOnly) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::pair<long long, long>> changes;
  } cases[] = {
      {"none", "", {}},
      {"two", "1000 50;\n2000 0;\n", {{1000, 50}, {2000, 0}}},
      {"a torn last line", "1000 50;\n2000 6", {{1000, 50}}},
      {"a torn line, then a whole one", "1000 50;\n2000 6\n3000 7;\n", {{1000, 50}, {3000, 7}}},
      {"junk between", "1000 50;\nx 7;\n1500 -3;\n1600 2000000;\n\n;\n2000 60;\n", {{1000, 50}, {2000, 60}}},
      {"a clock stepped back", "1000 50;\n3000 60;\n2000 70;\n", {{1000, 50}, {2000, 70}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<long long, long>> got;
    for (const SeatsSince& change : ParseSeatsFile(c.text)) got.push_back({change.time, change.seats});
    EXPECT_EQ(got, c.changes) << c.what;
  }
}

// The clock starts at 1000 and goes up by one per step. At 1000 the seats are 0 and nothing was
// ever recorded, so the file stays empty. The 50 at 1002 and the 0 at 1004 repeat what is in
// force, so nothing is appended for them.
TEST(SeatsFile, KeptOnlyWhenTheyChange) {
  const std::string folder = FreshHistoryFolder("seats-kept");
  const std::string path = folder + "/" + SeatsFileName;
  std::string problem;
  ASSERT_TRUE(MakeHistoryFolder(folder, &problem)) << problem;
  // step: seats at the start | the file after
  const struct {
    long seats;
    const char* file;
  } steps[] = {
      {0, ""},  // never set: nothing to keep
      {50, "1001 50;\n"},
      {50, "1001 50;\n"},
      {0, "1001 50;\n1003 0;\n"},
      {0, "1001 50;\n1003 0;\n"},
      {40, "1001 50;\n1003 0;\n1005 40;\n"},
  };
  long long now = 1000;
  for (const auto& step : steps) {
    EXPECT_TRUE(RecordSeatsInForce(folder, step.seats, now, &problem)) << problem;
    EXPECT_EQ(FileText(path), step.file) << "seats " << step.seats << " at " << now;
    ++now;
  }
  // A line torn by a crash does not swallow the next one.
  { std::ofstream(path.c_str(), std::ios::binary | std::ios::app) << "1010 7"; }
  EXPECT_TRUE(RecordSeatsInForce(folder, 30, 1020, &problem)) << problem;
  // The four changes are 1001, 1003, 1005 and 1020. The torn 1010 is dropped, and 30 is still read
  // as a line of its own.
  ASSERT_EQ(ReadSeatsFile(folder).size(), 4u);
  EXPECT_EQ(ReadSeatsFile(folder).back().seats, 30);
  RemoveHistoryFolder(folder);
}

// Each day's seats are those in force at its end, and the last day ends at 3 * 86400. The peak is
// "reached" when it is at least the seats, and seats of 0 are never reached. With 50 set at
// 100000, the second day (peak 50) is reached but the third (peak 49) is not. The changes 70 then
// 55 in the first day leave 55 everywhere, and only the 60 peak reaches it.
TEST(SeatsFile, EachPeriodHasTheSeatsInForceAtItsEnd) {
  // Three days from 0; the seats set to 50 during the second and removed at the third's start.
  std::vector<PeriodFigures> periods(3, PeriodFigures());
  const int peaks[] = {60, 50, 49};
  for (size_t i = 0; i < periods.size(); ++i) {
    periods[i].start = 86400 * static_cast<long long>(i);
    periods[i].peak = peaks[i];
  }
  const struct {
    const char* what;
    std::vector<SeatsSince> changes;
    std::vector<long> seats;
    std::vector<bool> reached;
  } cases[] = {
      {"history from before the seats", {}, {0, 0, 0}, {false, false, false}},
      {"set during the second day", {{100000, 50}}, {0, 50, 50}, {false, true, false}},
      {"set, then removed at the third's start", {{100000, 50}, {172800, 0}}, {0, 50, 0}, {false, true, false}},
      {"changed within the first day", {{10, 70}, {86399, 55}}, {55, 55, 55}, {true, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<PeriodFigures> withSeats = periods;
    AddSeatsInForce(c.changes, 3 * 86400, &withSeats);
    std::vector<long> seats;
    std::vector<bool> reached;
    for (const PeriodFigures& period : withSeats) {
      seats.push_back(period.seats);
      reached.push_back(period.seatsReached);
    }
    EXPECT_EQ(seats, c.seats) << c.what;
    EXPECT_EQ(reached, c.reached) << c.what;
  }
  // The CSV: the columns at the end, empty where not known.
  std::vector<PeriodFigures> withSeats = periods;
  AddSeatsInForce({{100000, 50}}, 3 * 86400, &withSeats);
  const std::string csv = PeriodReportCsv(withSeats);
  EXPECT_NE(csv.find(",partly_recorded,seats,peak_reached_seats\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",60,"), std::string::npos);
  size_t line = csv.find("\r\n") + 2;
  // The partly_recorded field is 0 in every row. The first day has no seats, so its two last
  // fields are empty. The other days show 50 seats, reached (1) on the second day and not (0) on
  // the third.
  for (const char* end : {",0,,\r\n", ",0,50,1\r\n", ",0,50,0\r\n"}) {
    const size_t next = csv.find("\r\n", line) + 2;
    const std::string row = csv.substr(line, next - line);
    EXPECT_EQ(row.substr(row.size() - std::string(end).size()), end) << row;
    line = next;
  }
}

}  // namespace
