// The status page's texts from a small table: names escaped for each
// format, rows sorted, counters in the metrics, and who gets what.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "daemon/common/seats.h"
#include "daemon/common/session_counts.h"
#include "daemon/common/standbys_seen.h"
#include "daemon/history/local_time.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_render.h"
#include "daemon/web/web_routes.h"
#include "daemon/web/web_text.h"
#include "daemon/web/web_usage.h"
#include "table/admitted_count.h"
#include "table_fixture.h"

namespace {

// 19 characters, inside the 16 to 1024 a token file may hold; it is the token every WebSite here
// is given.
const char Token[] = "0123456789abcdefXYZ";

// Two workstations as the sessions would leave them, joined at fixed times.
class WebFixture : public ::testing::Test {
 protected:
  // Counting starts at 1000 s, which status and metrics report as the start time. The first row,
  // session 7, is added first but joins later (2000) than session 8 (1500), so table order and
  // join order differ.
  void SetUp() override {
    EmptyTable();
    ResetSessionCounts();
    StartSessionCounting(1000);
    Join(MakeRecord("B\xFCro 3", "10.77.0.2", 7), 2000);
    Join(MakeRecord("<script>alert(1)</script>", "10.77.0.10", 8), 1500);
  }
  // AdmittedCount and the session counts outlive each test, so they are cleared for the next one.
  void TearDown() override {
    EmptyTable();
    AdmittedCount.store(0);
    ResetSessionCounts();
  }
  // Mirrors an admission: the row is added, the count goes up, and CountJoined gets the count
  // including this session.
  static void Join(const SessionRecord& record, std::time_t at) {
    AddConnectedSystem(record);
    AdmittedCount.fetch_add(1);
    CountJoined(record.sessionId, AdmittedCount.load(), at);
  }
  // A host name holding angle brackets shows where it is escaped and where it is not.
  static WebSnapshot Shot() { return TakeWebSnapshot("server<1>"); }
};

TEST(WebText, JsonStringEscapesEveryControl) {
  const struct {
    std::string utf8;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {NameUtf8("\x81\x9D\xFC"), "\"\\u0081\\u009d\xC3\xBC\""},     // C1 controls from Windows-1252
      {"\xC2\xA0\xE2\x82\xAC", "\"\xC2\xA0\xE2\x82\xAC\""},             // no-break space, euro sign
      {"\xFF\xC3", "\"\\ufffd\\ufffd\""},                               // not UTF-8
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                    // a surrogate
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.utf8), c.json) << c.json;
}

TEST(WebText, NamesShownOnThePage) {
  const struct {
    const char* windows1252;
    const char* html;
  } cases[] = {
      {"B\xFCro 3", "B\xC3\xBCro 3"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"a\" & 'b'", "&quot;a&quot; &amp; &#39;b&#39;"},
      {"x\x1B[2Jy\x9B", "x\\x1B[2Jy\xE2\x80\xBA"},  // 0x9B is a single right angle quote in Windows-1252
      {"x\x81y\x7F", "x\\x81y\\x7F"},
  };
  // VisibleName writes ESC, 0x81 and 0x7F as backslash-x and two hex digits. HtmlEscaped then
  // escapes the five HTML-special characters, so the result shows as text in the page.
  for (const auto& c : cases) EXPECT_EQ(HtmlEscaped(VisibleName(c.windows1252)), c.html) << c.windows1252;
}

TEST_F(WebFixture, WorkstationsJsonInTableOrder) {
  // Names go out raw apart from JSON escaping, and rows keep table order. With no message since
  // joining, lastMessageAt equals joinedAt: 2000 s prints as 00:33:20 and 1500 s as 00:25:00.
  EXPECT_EQ(RenderWorkstationsJson(Shot()),
            "{\"workstations\":[\n"
            "{\"name\":\"B\xC3\xBCro 3\",\"address\":\"10.77.0.2\",\"sessionId\":7,"
            "\"joinedAt\":\"1970-01-01T00:33:20Z\",\"lastMessageAt\":\"1970-01-01T00:33:20Z\"},\n"
            "{\"name\":\"<script>alert(1)</script>\",\"address\":\"10.77.0.10\",\"sessionId\":8,"
            "\"joinedAt\":\"1970-01-01T00:25:00Z\",\"lastMessageAt\":\"1970-01-01T00:25:00Z\"}]}\n");
}

TEST_F(WebFixture, StatusJsonCountsAndState) {
  // Ending session 8 counts a silence leave but keeps its row, so connected stays 2. stateSince
  // equals the start time of 1000 s.
  CountEnded(8, SessionEnd::Silence);
  CountRefusedJoin();
  const std::string json = RenderStatusJson(Shot());
  for (const char* part : {"\"state\":\"serving\"", "\"standingByFor\":null", "\"host\":\"server<1>\"",
                           "\"connected\":2", "\"joins\":2", "\"leaves\":{\"exit\":0,\"silence\":1,\"error\":0}",
                           "\"refusedJoins\":1", "\"connectionsNotServed\":0", "\"startedAt\":\"1970-01-01T00:16:40Z\"",
                           "\"stateSince\":\"1970-01-01T00:16:40Z\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

TEST_F(WebFixture, PageShowsNamesAsTextAndRunsNoScript) {
  // The script-like name must appear only as escaped text, no script element may appear anywhere,
  // and the page refreshes itself every 5 seconds.
  const std::string page = RenderStatusPage(Shot(), SortColumn::Name, false);
  EXPECT_NE(page.find("<td class=\"n\">&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"n\">B\xC3\xBCro 3</td>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("server&lt;1&gt;"), std::string::npos);
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
}

TEST_F(WebFixture, RowsSortByEachColumnBothWays) {
  // A third row makes each column's order distinct.
  Join(MakeRecord("apple", "10.77.0.9", 3), 1800);
  // Row order as session ids; the names sort "<script>", "B\xFCro", "apple" by their UTF-8 bytes.
  const struct {
    SortColumn column;
    const char* key;
    std::vector<int> ascending;
  } cases[] = {
      {SortColumn::Name, "name", {8, 7, 3}},
      {SortColumn::Address, "address", {7, 3, 8}},  // by number: .2, .9, .10
      {SortColumn::SessionId, "session", {3, 7, 8}},
      {SortColumn::JoinedAt, "joined", {8, 3, 7}},
      {SortColumn::LastMessageAt, "last", {8, 3, 7}},
  };
  for (const auto& c : cases) {
    // Joined and last-message times are 1500, 1800 and 2000 for sessions 8, 3 and 7. Sorting the
    // addresses as text would have put session 8 first.
    EXPECT_EQ(SortColumnNamed(c.key), c.column) << c.key;
    for (bool descending : {false, true}) {
      const std::string page = RenderStatusPage(Shot(), c.column, descending);
      std::vector<int> order;
      // Reads the number after each 16-character num cell tag, relying on the session id being the
      // only such cell in a row.
      for (size_t at = page.find("<td class=\"num\">"); at != std::string::npos;
           at = page.find("<td class=\"num\">", at + 1)) {
        order.push_back(std::atoi(page.c_str() + at + 16));
      }
      std::vector<int> expected = c.ascending;
      if (descending) expected.assign(c.ascending.rbegin(), c.ascending.rend());
      EXPECT_EQ(order, expected) << c.key << (descending ? " descending" : " ascending");
      // The sorted column's link turns the order round.
      const std::string link = std::string("href=\"?sort=") + c.key + (descending ? "\"" : "&amp;order=desc\"");
      EXPECT_NE(page.find(link), std::string::npos) << link;
    }
  }
  // An unknown or missing key falls back to the name column.
  EXPECT_EQ(SortColumnNamed("nonsense"), SortColumn::Name);
  EXPECT_EQ(SortColumnNamed(nullptr), SortColumn::Name);
}

TEST_F(WebFixture, MetricsCountLeavesByReason) {
  const struct {
    SessionEnd why;
    const char* label;
  } ends[] = {{SessionEnd::ExitMessage, "exit"},       {SessionEnd::Silence, "silence"},
              {SessionEnd::ConnectionClosed, "error"}, {SessionEnd::AnswerNotSent, "error"},
              {SessionEnd::OutOfMemory, "error"}};
  // Closed connections, unsent answers and lack of memory all count under error.
  for (const auto& end : ends) EXPECT_STREQ(LeaveReasonLabel(LeaveReasonOf(end.why)), end.label);
  CountEnded(7, SessionEnd::ExitMessage);
  CountEnded(8, SessionEnd::ConnectionClosed);
  CountRefusedJoin();
  CountRefusedJoin();
  CountNotServed();
  const std::string metrics = RenderMetrics(Shot());
  // Each expected text starts with a newline, so it must begin a line. The figures are exit 1,
  // silence 0 and error 1 from the two ends above, 2 refused, 1 not served, and a start time of
  // 1000 from SetUp.
  for (const char* line :
       {"\n# TYPE trvlicman_connected_workstations gauge\ntrvlicman_connected_workstations 2\n",
        "\n# TYPE trvlicman_joins_total counter\ntrvlicman_joins_total 2\n",
        "\ntrvlicman_leaves_total{reason=\"exit\"} 1\ntrvlicman_leaves_total{reason=\"silence\"} 0\n"
        "trvlicman_leaves_total{reason=\"error\"} 1\n",
        "\ntrvlicman_refused_joins_total 2\n", "\ntrvlicman_connections_not_served_total 1\n",
        "\ntrvlicman_standing_by 0\n", "\ntrvlicman_build_info{version=\"" TRV_VERSION "\"} 1\n",
        "\nprocess_start_time_seconds 1000\n"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "in:\n" << metrics;
  }
  EXPECT_EQ(metrics.find("10.77."), std::string::npos);  // no label per workstation
}

// The seats where they are set and nowhere where not; the standbys as their probes came.
TEST_F(WebFixture, SeatsAndStandbysWhereSet) {
  // Probes are noted 60 s before the real clock, and lastProbeAt must print that moment in UTC.
  const std::time_t now = std::time(nullptr);
  // With seats 0, the JSON shows null, the metrics have no seats gauge and the page shows no seat
  // count; with 50, the page shows 2 of 50. Standbys are given as 32-bit numbers whose high byte
  // is shown first in dotted form.
  const struct {
    long seats;
    std::vector<uint32_t> standbys;  // probed a minute ago
    std::vector<std::string> inJson, inMetrics, inPage, notInMetrics, notInPage;
  } cases[] = {
      {0, {},
       {"\"seats\":null", "\"standbys\":[]"},
       {"\ntrvlicman_standby_servers 0\n"},
       {"<span id=\"connected\">2</span></dd>", "none seen in the last 2 minutes"},
       {"trvlicman_seats"},
       {" seats", "class=\"seats\""}},
      {50, {0x0A4D0002, 0x0A4D0005},
       {"\"seats\":50", "\"standbys\":[{\"address\":\"10.77.0.2\",\"lastProbeAt\":\"" + UtcTimeText(now - 60) +
                             "\"},{\"address\":\"10.77.0.5\","},
       {"\n# TYPE trvlicman_seats gauge\ntrvlicman_seats 50\n", "\ntrvlicman_standby_servers 2\n"},
       {"<span id=\"connected\">2</span> of <span id=\"seats\">50</span> seats",
        "<span class=\"standby-server\">10.77.0.5</span>"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SetSeats(c.seats);
    ForgetStandbys();
    for (uint32_t address : c.standbys) NoteStandbyProbe(address, now - 60);
    const WebSnapshot shot = Shot();
    const std::string json = RenderStatusJson(shot), metrics = RenderMetrics(shot),
                      page = RenderStatusPage(shot, SortColumn::Name, false);
    for (const std::string& part : c.inJson) EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    for (const std::string& part : c.inMetrics) EXPECT_NE(metrics.find(part), std::string::npos) << part << " in " << metrics;
    for (const std::string& part : c.inPage) EXPECT_NE(page.find(part), std::string::npos) << part << " in " << page;
    for (const std::string& part : c.notInMetrics) EXPECT_EQ(metrics.find(part), std::string::npos) << part;
    for (const std::string& part : c.notInPage) EXPECT_EQ(page.find(part), std::string::npos) << part;
    EXPECT_EQ(metrics.find("10.77."), std::string::npos);  // no label per address
  }
  // Seats and standbys are process-wide, so both are put back for later tests.
  SetSeats(0);
  ForgetStandbys();
}

TEST(PeakChart, SeatsAsTheyWereInForce) {
  std::vector<PeriodFigures> periods(4, PeriodFigures());
  // Periods start at whole days, beginning one day after the epoch.
  for (size_t i = 0; i < periods.size(); ++i) periods[i].start = 86400 * static_cast<long long>(i + 1);
  periods[1].peak = 4;
  periods[1].peakAt = periods[1].start + 60;
  // No period has seats, so no seats line is drawn.
  EXPECT_EQ(RenderPeakChart(periods, false, "d", "c").find("class=\"seats\""), std::string::npos);
  // Not known for the first day, 7 for two days, then 5. The axis goes to 8
  // (7 is above the peak of 4): 7 at y 34.0, 5 at y 78.0, from x 46 in slots of 176.
  periods[1].seats = periods[2].seats = 7;
  periods[3].seats = 5;
  const std::string chart = RenderPeakChart(periods, false, "d", "c");
  EXPECT_NE(chart.find(">8</text>"), std::string::npos);
  // Period 1 starts at 46 + 176 = 222, and the line runs level to 574, the end of period 2. A move
  // then drops to 78.0 for period 3, which ends at 46 + 4 * 176 = 750. Period 0 has no segment.
  EXPECT_NE(chart.find("<path class=\"seats\" d=\"M222.0 34.0 H398.0 H574.0 M574.0 78.0 H750.0\""),
            std::string::npos)
      << chart;
}

TEST(SessionCounts, TodaysPeakStartsAgainAtLocalMidnight) {
  ResetSessionCounts();
  std::tm noon = {};
  // tm_isdst = -1 lets mktime decide on daylight time, so the two times are local noon and 01:00
  // the next day.
  noon.tm_year = 126, noon.tm_mon = 4, noon.tm_mday = 4, noon.tm_hour = 12, noon.tm_isdst = -1;
  const std::time_t day1 = std::mktime(&noon);
  noon.tm_mday = 5, noon.tm_hour = 1, noon.tm_isdst = -1;
  const std::time_t day2 = std::mktime(&noon);
  CountJoined(1, 1, day1);
  CountJoined(2, 2, day1 + 60);
  CountJoined(3, 3, day1 + 120);
  CountEnded(3, SessionEnd::ExitMessage);
  CountEnded(2, SessionEnd::ExitMessage);
  // Three sessions joined within two minutes, so the peak is 3 at the third join, and it survives
  // the two leaves.
  EXPECT_EQ(CopySessionCounts(day1 + 600).peakToday, 3);
  EXPECT_EQ(CopySessionCounts(day1 + 600).peakTodayAt, day1 + 120);
  // The next day starts from the one still connected.
  const SessionCounts nextDay = CopySessionCounts(day2);
  EXPECT_EQ(nextDay.peakToday, 1);
  // The second argument is the connected count, so a join bringing it to 2 raises today's peak
  // from 1 to 2.
  CountJoined(4, 2, day2 + 5);
  EXPECT_EQ(CopySessionCounts(day2 + 10).peakToday, 2);
  EXPECT_EQ(CopySessionCounts(day2 + 10).peakTodayAt, day2 + 5);
  ResetSessionCounts();
}

TEST(WebAuth, TokensCompareExactly) {
  const struct {
    const char* given;
    bool equal;
  } cases[] = {{Token, true},  {"0123456789abcdefXY", false},   {"0123456789abcdefXYZ0", false},
               {"", false},    {"0123456789abcdefXYz", false},  {"1123456789abcdefXYZ", false}};
  // A shorter or longer token, a changed case in the last character and a changed first character
  // all fail.
  for (const auto& c : cases) EXPECT_EQ(TokensEqual(c.given, Token), c.equal) << c.given;
  EXPECT_FALSE(TokensEqual("", ""));  // no token configured lets nobody in
}

TEST(WebAuth, TokenFileText) {
  const struct {
    std::string text;
    bool usable;
    const char* why;
  } cases[] = {
      {std::string(Token) + "\n", true, ""},
      {std::string(Token) + "\r\n", true, ""},
      {Token, true, ""},
      {"short\n", false, "the token must have 16 to 1024 characters, it has 5"},
      {"", false, "the token must have 16 to 1024 characters, it has 0"},
      {std::string(1025, 'a'), false, "the token must have 16 to 1024 characters, it has 1025"},
      {std::string(Token) + "\nsecond line\n", false, "it holds more than one line"},
      {"0123456789 abcdefXYZ", false, "it holds a space, a control or a character that is not ASCII"},
      {"0123456789abcdef\xC3\xBC", false, "it holds a space, a control or a character that is not ASCII"},
  };
  // One trailing LF or CRLF is dropped, and the length is counted without it, so short\n has 5. A
  // second line, a space or a non-ASCII character makes the file unusable.
  for (const auto& c : cases) {
    std::string token, why;
    EXPECT_EQ(TokenFromFileText(c.text, &token, &why), c.usable) << c.text;
    if (c.usable) {
      EXPECT_EQ(token, Token);
    } else {
      EXPECT_EQ(why, c.why) << c.text;
    }
  }
}

TEST(WebAuth, BearerHeader) {
  const struct {
    const char* header;
    bool found;
    const char* token;
  } cases[] = {{"Bearer abc", true, "abc"}, {"bearer  abc", true, "abc"}, {"BEARER abc", true, "abc"},
               {"Bearer", false, ""},       {"Bearer ", false, ""},      {"Bearerabc", false, ""},
               {"Basic YTpi", false, ""},   {nullptr, false, ""}};
  // The scheme matches in any case and may be followed by several spaces, but it needs at least
  // one space and a non-empty token; no header finds nothing.
  for (const auto& c : cases) {
    std::string token;
    EXPECT_EQ(BearerToken(c.header, &token), c.found) << (c.header ? c.header : "(none)");
    if (c.found) {
      EXPECT_EQ(token, c.token);
    }
  }
}

TEST_F(WebFixture, WhoGetsWhat) {
  const struct {
    const char* method;
    const char* path;
    bool fromLoopback;
    const char* token;
    unsigned status;
    const char* contentType;
  } cases[] = {
      {"GET", "/", true, "", 200, "text/html; charset=utf-8"},
      {"HEAD", "/", true, "", 200, "text/html; charset=utf-8"},
      {"GET", "/api/v1/status", true, "", 200, "application/json"},
      {"GET", "/api/v1/workstations", true, "", 200, "application/json"},
      {"GET", "/metrics", true, "", 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/", false, Token, 200, "text/html; charset=utf-8"},
      {"GET", "/metrics", false, Token, 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/", false, "", 401, "text/plain; charset=utf-8"},
      {"GET", "/metrics", false, "0123456789abcdefXY", 401, "text/plain; charset=utf-8"},
      {"GET", "/nothing", false, "wrong", 401, "text/plain; charset=utf-8"},
      {"POST", "/", false, "", 401, "text/plain; charset=utf-8"},
      {"POST", "/", true, "", 405, "text/plain; charset=utf-8"},
      {"PUT", "/metrics", false, Token, 405, "text/plain; charset=utf-8"},
      {"DELETE", "/api/v1/status", true, "", 405, "text/plain; charset=utf-8"},
      {"GET", "/index.html", true, "", 404, "text/plain; charset=utf-8"},
      {"GET", "/api/v1/status/", true, "", 404, "text/plain; charset=utf-8"},
      {"GET", "/metrics", true, "wrong", 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", "/report", true, "", 200, "text/html; charset=utf-8"},
      {"GET", "/usage.csv", false, "", 401, "text/plain; charset=utf-8"},
      {"GET", "/api/v1/usage", false, "wrong", 401, "text/plain; charset=utf-8"},
      {"POST", "/usage.csv", true, "", 405, "text/plain; charset=utf-8"},
      // No usage history kept: nothing to report.
      {"GET", "/api/v1/usage", true, "", 404, "text/plain; charset=utf-8"},
      {"GET", "/workstations.csv", false, Token, 404, "text/plain; charset=utf-8"},
  };
  // Off loopback, the token is checked before the method and the path, so a bare POST gets 401
  // rather than 405, and a token is needed even to learn that a path is unknown. Loopback needs no
  // token and ignores a wrong one. Paths match exactly: /index.html and a trailing slash get 404.
  for (const auto& c : cases) {
    WebRequest request = WebRequest();
    request.method = c.method;
    request.path = c.path;
    request.fromLoopback = c.fromLoopback;
    request.token = c.token;
    // The site's history folder is empty, so the usage routes answer 404 to any request that gets
    // past the token check.
    const WebReply reply = AnswerWebRequest(request, WebSite{Token, "host", "", "", 0});
    const std::string what = std::string(c.method) + " " + c.path + (c.fromLoopback ? " from loopback" : " from afar");
    EXPECT_EQ(reply.status, c.status) << what;
    EXPECT_EQ(reply.contentType, c.contentType) << what;
    std::vector<std::string> headers;
    for (const auto& header : reply.headers) headers.push_back(header.first + ": " + header.second);
    auto has = [&headers](const std::string& line) {
      return std::find(headers.begin(), headers.end(), line) != headers.end();
    };
    // The Basic challenge comes with every 401 and only then; the Allow header comes with every
    // 405 and only then.
    EXPECT_EQ(has("WWW-Authenticate: Basic realm=\"trvlicman\", charset=\"UTF-8\""), c.status == 401) << what;
    EXPECT_EQ(has("Allow: GET, HEAD"), c.status == 405) << what;
    if (c.status == 401) {
      EXPECT_EQ(reply.body, "Unauthorized\n") << what;
    }
    // Every successful reply forbids caching.
    if (c.status == 200) {
      EXPECT_TRUE(has("Cache-Control: no-store")) << what;
    }
  }
}

// Loopback needs no token, so it answers only requests that name loopback:
// a page whose site was renamed to 127.0.0.1 (DNS rebinding) names its own.
TEST_F(WebFixture, LoopbackAnswersLoopbackNamesOnly) {
  const struct {
    const char* host;
    bool fromLoopback;
    const char* token;
    unsigned status;
  } cases[] = {
      {"localhost", true, "", 200},
      {"localhost:55580", true, "", 200},
      {"LocalHost:55580", true, "", 200},
      {"127.0.0.1", true, "", 200},
      {"127.0.0.1:55580", true, "", 200},
      {"[::1]", true, "", 200},
      {"[::1]:55580", true, "", 200},
      {"", true, "", 200},  // HTTP/1.0 without Host: no browser sends that
      {"attacker.example:55580", true, "", 421},
      {"attacker.example", true, "", 421},
      {"localhost.attacker.example", true, "", 421},
      {"127.0.0.1.attacker.example", true, "", 421},
      {"localhost:55580x", true, "", 421},
      {"localhost:", true, "", 421},
      {"[::1]x", true, "", 421},
      {"10.77.0.1:55580", true, "", 421},
      {"attacker.example:55580", true, Token, 421},
      // Another machine: the token decides, whatever the name.
      {"attacker.example:55580", false, Token, 200},
      {"attacker.example:55580", false, "", 401},
      {"10.77.0.1:55580", false, "", 401},
  };
  for (const auto& c : cases) {
    WebRequest request = WebRequest();
    request.method = "GET";
    request.path = "/metrics";
    request.fromLoopback = c.fromLoopback;
    request.host = c.host;
    request.token = c.token;
    const WebReply reply = AnswerWebRequest(request, WebSite{Token, "host", "", "", 0});
    EXPECT_EQ(reply.status, c.status) << c.host << (c.fromLoopback ? " from loopback" : " from afar");
    if (c.status != 200) {
      EXPECT_EQ(reply.body.find("trv_"), std::string::npos) << c.host;
    }
  }
}

TEST(WebQuery, LimitsOnKeysAndBytes) {
  // Builds count keys of a=1 joined by &.
  auto keys = [](size_t count) {
    std::string query = "a=1";
    for (size_t i = 1; i < count; ++i) query += "&a=1";
    return query;
  };
  const struct {
    std::string query;
    bool within;
  } cases[] = {
      {"", true},
      {"from=2026-01-01&to=2026-01-31&by=day", true},
      {keys(QueryKeysLimit), true},
      {keys(QueryKeysLimit + 1), false},
      {keys(4000), false},
      {std::string(QueryKeysLimit, '&'), false},  // empty keys count too
      {"from=" + std::string(QueryBytesLimit - 5, 'x'), true},
      {"from=" + std::string(QueryBytesLimit - 4, 'x'), false},
  };
  // QueryKeysLimit ampersands split into QueryKeysLimit + 1 empty keys, one too many. The 5
  // characters of from= plus QueryBytesLimit - 5 give exactly the byte limit, which passes, and
  // one more byte fails.
  for (const auto& c : cases) EXPECT_EQ(QueryWithinLimits(c.query.c_str()), c.within) << c.query.substr(0, 40);
}

TEST_F(WebFixture, QueriesPastTheLimitsGetAnAnswer) {
  const struct {
    bool tooBig;
    bool nul;
    unsigned status;
  } cases[] = {{false, false, 200}, {true, false, 414}, {false, true, 400}, {true, true, 414}};
  // A query both too big and holding a NUL gets 414, so size is judged first; every refusal still
  // has a body.
  for (const auto& c : cases) {
    WebRequest request = WebRequest();
    request.method = "GET";
    request.path = "/metrics";
    request.fromLoopback = true;
    request.queryTooBig = c.tooBig;
    request.nulInQuery = c.nul;
    const WebReply reply = AnswerWebRequest(request, WebSite{Token, "host", "", "", 0});
    EXPECT_EQ(reply.status, c.status) << c.tooBig << c.nul;
    EXPECT_FALSE(reply.body.empty());
  }
}

// Dates in queries and on the command line: exactly YYYY-MM-DD in digits.
TEST(LocalDate, StrictSyntax) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"2026-01-01", true},
      {"2026-12-31", true},
      {"2024-02-29", true},
      {"2026-02-29", false},
      {"2026-04-31", false},
      {"2026-13-01", false},
      {"2026-00-10", false},
      {"2026-01-00", false},
      {"2026-+1-01", false},
      {"2026--1-01", false},
      {"2026- 1- 1", false},
      {"2026-01- 1", false},
      {" 2026-1-01", false},
      {"+026-01-01", false},
      {"2026-1-1", false},
      {"2026-01-01 ", false},
      {std::string("2026-01-01\0", 11), false},
      {std::string("2026-01-0\0", 10), false},
      {"2026/01/01", false},
      {"２０２６-01-01", false},
      {"", false},
  };
  // The text's full length is parsed, so a NUL inside or after the digits fails like any other
  // character. A leap day passes only in a leap year, and fullwidth digits do not count as digits.
  for (const auto& c : cases) {
    long long time = 0;
    EXPECT_EQ(ParseLocalDate(c.text, &time), c.valid) << c.text;
  }
}

}  // namespace
