// The usage history on the page: the report's figures as JSON and CSV, the
// charts of the last 90 days and 48 hours, and the queries it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "daemon/history/history_recorder.h"
#include "daemon/web/web_routes.h"
#include "daemon/web/web_usage.h"
#include "history_test_support.h"
#include "table_fixture.h"

namespace {
// One hour in seconds; every time below is Dec11 plus a number of hours.
const long long H = 3600;
const long long Dec11 = 1796947200;      // UTC midnight
// Now is hour 60, noon of the third day, so the history covers that day and the two before it.
const long long Now = Dec11 + 60 * H;    // 2026-12-13 12:00

class UsageTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. UTC puts day and hour boundaries on whole UTC hours, the lines
  // go through the recorder, and history is stopped before any test answers queries from the
  // folder.
  static void SetUpTestSuite() {
    SetTestTimeZone("UTC");
    std::string problem;
    folder = StartTestHistory("web-usage", Dec11 + 8 * H, &problem);
    ASSERT_FALSE(folder.empty()) << problem;
    // Sessions 1 and 2 overlap from 10:00 to 11:00 on the first day. Session 3 and a refused join
    // fall on the third day, and the second day has no lines.
    const HistoryLine lines[] = {
        Line(HistoryKind::Joined, Dec11 + 9 * H, 1, "PC-A", "10.0.0.1"),  // 09:00-11:00
        Line(HistoryKind::Joined, Dec11 + 10 * H, 2, "PC-B", "10.0.0.2"),  // 10:00-12:30
        Line(HistoryKind::Left, Dec11 + 11 * H, 1, "", "", "exit"),
        Line(HistoryKind::Left, Dec11 + 12 * H + 1800, 2, "", "", "silence"),
        Line(HistoryKind::Joined, Dec11 + 56 * H, 3, "PC-A", "10.0.0.1"),  // Dec 13, 08:00-09:00
        Line(HistoryKind::Refused, Dec11 + 56 * H + 1800, 0, "", "10.0.0.9", "version"),
        Line(HistoryKind::Left, Dec11 + 57 * H, 3, "", "", "exit"),
    };
    for (const HistoryLine& line : lines) RecordHistoryLine(line);
    TestNow() = Now;
    StopHistory();
  }
  static void TearDownTestSuite() { RemoveHistoryFolder(folder); }

  // Every request comes from loopback and carries Now; passing an empty historyFolder gives a site
  // with no history.
  static WebReply Get(const std::string& path, const std::string& from = "", const std::string& to = "",
                      const std::string& by = "", const std::string& historyFolder = folder) {
    WebRequest request = WebRequest();
    request.method = "GET";
    request.path = path;
    request.fromLoopback = true;
    request.from = from;
    request.to = to;
    request.by = by;
    request.now = Now;
    return AnswerWebRequest(request, WebSite{"", "host", historyFolder, "", 0});
  }
  // Shared by every test in the suite and removed once at the end.
  static std::string folder;
};
std::string UsageTest::folder;

// True when the reply carries exactly this name and value pair.
bool HasHeader(const WebReply& reply, const std::string& name, const std::string& value) {
  for (const auto& header : reply.headers) {
    if (header.first == name && header.second == value) return true;
  }
  return false;
}

TEST_F(UsageTest, JsonHasTheReportsFigures) {
  const WebReply reply = Get("/api/v1/usage", "2026-12-11", "2026-12-13", "day");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.contentType, "application/json");
  // On the first day, 2 h for PC-A plus 2.5 h for PC-B gives 4.50 workstation hours, and the peak
  // of 2 is reached at 10:00 when PC-B joins. The empty second day has a null peakAt. The third
  // day has 1 hour and the refused join.
  EXPECT_EQ(reply.body,
            "{\"from\":\"2026-12-11\",\"to\":\"2026-12-13\",\"by\":\"day\",\"periods\":[\n"
            "{\"start\":\"2026-12-11T00:00:00+00:00\",\"peakConnected\":2,\"peakAt\":\"2026-12-11T10:00:00+00:00\","
            "\"joins\":2,\"workstations\":2,\"refusedJoins\":0,\"workstationHours\":4.50,\"unrecordedHours\":0.00,\"partlyRecorded\":false,\"seats\":null,\"peakReachedSeats\":null},\n"
            "{\"start\":\"2026-12-12T00:00:00+00:00\",\"peakConnected\":0,\"peakAt\":null,"
            "\"joins\":0,\"workstations\":0,\"refusedJoins\":0,\"workstationHours\":0.00,\"unrecordedHours\":0.00,\"partlyRecorded\":false,\"seats\":null,\"peakReachedSeats\":null},\n"
            "{\"start\":\"2026-12-13T00:00:00+00:00\",\"peakConnected\":1,\"peakAt\":\"2026-12-13T08:00:00+00:00\","
            "\"joins\":1,\"workstations\":1,\"refusedJoins\":1,\"workstationHours\":1.00,\"unrecordedHours\":0.00,\"partlyRecorded\":false,\"seats\":null,\"peakReachedSeats\":null}]}\n");
}

TEST_F(UsageTest, CsvDownloadsAreTheReport) {
  const WebReply usage = Get("/usage.csv", "2026-12-11", "2026-12-13", "day");
  EXPECT_EQ(usage.status, 200u);
  EXPECT_EQ(usage.contentType, "text/csv; charset=utf-8; header=present");
  EXPECT_TRUE(HasHeader(usage, "Content-Disposition", "attachment; filename=\"usage.csv\""));
  // The same figures as the JSON, with CRLF line ends, the false flag written as 0 and null values
  // as empty fields.
  EXPECT_EQ(usage.body,
            "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,unrecorded_hours,partly_recorded,seats,peak_reached_seats\r\n"
            "2026-12-11T00:00:00+00:00,2,2026-12-11T10:00:00+00:00,2,2,0,4.50,0.00,0,,\r\n"
            "2026-12-12T00:00:00+00:00,0,,0,0,0,0.00,0.00,0,,\r\n"
            "2026-12-13T00:00:00+00:00,1,2026-12-13T08:00:00+00:00,1,1,1,1.00,0.00,0,,\r\n");
  // No dates: the last 30 days, as --report.
  const WebReply fallback = Get("/usage.csv");
  // Compares positions: the fallback's first data row must follow a header of the same length, and
  // it must start 29 days before the current day, which is 30 days counted inclusively.
  EXPECT_EQ(fallback.body.find("\r\n2026-11-14T00:00:00+00:00,"), usage.body.find("\r\n")) << fallback.body;
  EXPECT_NE(fallback.body.find("\r\n2026-12-13T00:00:00+00:00,1,"), std::string::npos);

  const WebReply workstations = Get("/workstations.csv", "2026-12-11", "2026-12-13");
  EXPECT_TRUE(HasHeader(workstations, "Content-Disposition", "attachment; filename=\"workstations.csv\""));
  // PC-A had two sessions, of 2 h and 1 h, giving 3.00 hours, seen from its first join to its last
  // leave.
  EXPECT_EQ(workstations.body,
            "name,last_address,sessions,hours,first_seen,last_seen\r\n"
            "PC-A,10.0.0.1,2,3.00,2026-12-11T09:00:00+00:00,2026-12-13T09:00:00+00:00\r\n"
            "PC-B,10.0.0.2,1,2.50,2026-12-11T10:00:00+00:00,2026-12-11T12:30:00+00:00\r\n");
}

TEST_F(UsageTest, QueriesItRefuses) {
  // The hourly range spans 22,280 days, or 534,720 hours, which is past the limit, while a similar
  // span by month is answered. A reversed range is refused for the workstation list too.
  const struct {
    const char* path;
    const char* from;
    const char* to;
    const char* by;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/api/v1/usage", "2026-13-01", "", "", 400, "from: not a date YYYY-MM-DD\n"},
      {"/api/v1/usage", "", "12/13/2026", "", 400, "to: not a date YYYY-MM-DD\n"},
      {"/usage.csv", "", "", "minute", 400, "by: one of hour, day, week, month\n"},
      {"/usage.csv", "2026-12-13", "2026-12-12", "", 400, "from is after to\n"},
      {"/api/v1/usage", "1970-01-01", "2030-12-31", "hour", 400,
       "the range holds more than 100000 hours: choose a longer period or a shorter range\n"},
      {"/api/v1/usage", "1970-01-01", "2026-12-31", "month", 200, nullptr},
      {"/workstations.csv", "2026-12-13", "2026-12-12", "", 400, "from is after to\n"},
  };
  for (const auto& c : cases) {
    const WebReply reply = Get(c.path, c.from, c.to, c.by);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.from << " " << c.to << " " << c.by;
    if (c.body) {
      EXPECT_EQ(reply.body, c.body);
    }
  }
}

// The bars of one chart in the page, in order: "peak|title" ("0|title" for none).
std::vector<std::string> Bars(const std::string& page, const std::string& id) {
  const size_t start = page.find("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\"");
  const size_t end = page.find("</svg>", start);
  std::vector<std::string> bars;
  // No bars are returned when the chart's svg is absent.
  if (start == std::string::npos || end == std::string::npos) return bars;
  const std::string chart = page.substr(start, end - start);
  for (size_t at = chart.find("<g class=\"period\"><title>"); at != std::string::npos;
       at = chart.find("<g class=\"period\"><title>", at + 1)) {
    // 25 is the length of the group-and-title opening searched for, so titleStart is the title's
    // first character.
    const size_t titleStart = at + 25, titleEnd = chart.find("</title>", titleStart);
    const size_t groupEnd = chart.find("</g>", at);
    const size_t peak = chart.find("data-peak=\"", at);
    // Adding 11 skips data-peak=" to reach its value. A data-peak found only past this group's
    // end, or not at all, belongs to no bar here and reads as 0.
    const std::string value = peak < groupEnd ? chart.substr(peak + 11, chart.find('"', peak + 11) - peak - 11) : "0";
    bars.push_back(value + "|" + chart.substr(titleStart, titleEnd - titleStart));
  }
  return bars;
}

TEST_F(UsageTest, ChartsShowEachPeriodsPeak) {
  EmptyTable();
  const WebReply reply = Get("/");
  ASSERT_EQ(reply.status, 200u);
  const std::vector<std::string> days = Bars(reply.body, "days");
  // 90 days ending on the current day, so indexes 87 to 89 are the three history days.
  ASSERT_EQ(days.size(), 90u);
  EXPECT_EQ(days.front(), "0|2026-09-15: none connected");
  EXPECT_EQ(days[87], "2|2026-12-11: at most 2 connected at once, first at 10:00; 2 joins");
  EXPECT_EQ(days[88], "0|2026-12-12: none connected");
  EXPECT_EQ(days[89], "1|2026-12-13: at most 1 connected at once, first at 08:00; 1 join; 1 refused");

  const std::vector<std::string> hours = Bars(reply.body, "hours");
  ASSERT_EQ(hours.size(), 48u);  // from 2026-12-11 13:00 to this hour, 12:00
  EXPECT_EQ(hours.front(), "0|2026-12-11 13:00\xE2\x80\x93" "14:00: none connected");
  // Index 43 is 13 + 43 = 56 hours after Dec11, the hour of session 3 and the refused join.
  EXPECT_EQ(hours[43], "1|2026-12-13 08:00\xE2\x80\x93" "09:00: at most 1 connected at once, first at 08:00; 1 join; 1 refused");
  EXPECT_EQ(hours[44], "0|2026-12-13 09:00\xE2\x80\x93" "10:00: none connected");
  // The last bar is the hour Now falls in, noon, which is still running.
  EXPECT_EQ(hours.back(), "0|2026-12-13 12:00\xE2\x80\x93" "13:00: none connected");
  EXPECT_NE(reply.body.find("<figcaption>Most workstations connected at once each day, last 90 days "
                            "(highest 2 on 2026-12-11)</figcaption>"),
            std::string::npos);
}

TEST_F(UsageTest, PageSaysWhenNoHistoryIsKept) {
  EmptyTable();
  // An empty history folder: the page says so and draws no chart.
  const WebReply reply = Get("/", "", "", "", "");
  EXPECT_NE(reply.body.find("No usage history is kept"), std::string::npos);
  EXPECT_EQ(reply.body.find("<svg"), std::string::npos);
}

// The value axis ends at the first multiple of 1, 2 or 5 times a power of ten
// that holds the highest bar in at most five steps.
TEST(PeakChart, AxisTop) {
  const struct {
    int highest;
    const char* top;
  } cases[] = {{0, ">1</text>"}, {1, ">1</text>"}, {5, ">5</text>"}, {6, ">6</text>"},
               {37, ">40</text>"}, {101, ">150</text>"}, {10000, ">10000</text>"}};
  // For 37, steps of 10 reach 40 in four steps. For 101, steps of 20 would need six, so steps of
  // 50 give 150. A highest of 0 still gets a top of 1.
  for (const auto& c : cases) {
    PeriodFigures period = PeriodFigures();
    period.peak = c.highest;
    const std::string chart = RenderPeakChart({period}, false, "c", "caption");
    // The last value label is the axis' top.
    const size_t labels = chart.rfind("text-anchor=\"end\">");
    ASSERT_NE(labels, std::string::npos);
    // labels + 17 lands on the closing > of the 18-character attribute, and the 7 extra characters
    // take in </text>, so each expected top reads >N</text>.
    EXPECT_EQ(chart.substr(labels + 17, chart.find('<', labels) - labels - 17 + 7), c.top) << c.highest;
  }
}
}  // namespace
