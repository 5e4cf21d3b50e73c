// The settings file: what each key takes, and the one line for each problem.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/common/settings.h"

namespace {

// The defaults bind only the two loopback addresses on port 55580, set no token file and keep 400
// days of history, so a fresh install serves nothing off the machine.
TEST(Settings, DefaultsAreLoopbackOnly) {
  const Settings settings = DefaultSettings();
  // ListenText joins the addresses with a single space, writing IPv6 ones in square brackets and
  // IPv4 ones bare.
  EXPECT_EQ(ListenText(settings.webListen), "127.0.0.1:55580 [::1]:55580");
  EXPECT_TRUE(AllLoopback(settings.webListen));
  EXPECT_EQ(settings.webTokenFile, "");
  EXPECT_EQ(settings.historyDays, 400);
}

TEST(Settings, ListenAddresses) {
  // The address, port and loopback columns are checked only when valid is true; invalid rows carry
  // placeholder values.
  const struct {
    const char* text;
    bool valid;
    const char* address;
    unsigned short port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:55580", true, "127.0.0.1", 55580, true},
      {"127.1.2.3:80", true, "127.1.2.3", 80, true},
      {"10.77.0.1:8080", true, "10.77.0.1", 8080, false},
      {"0.0.0.0:55580", true, "0.0.0.0", 55580, false},
      {"[::1]:55580", true, "::1", 55580, true},
      {"[::]:1", true, "::", 1, false},
      {"[fe80::1]:65535", true, "fe80::1", 65535, false},
      {"128.0.0.1:55580", true, "128.0.0.1", 55580, false},
      {"10.77.0.1:0", false, "", 0, false},
      {"10.77.0.1:65536", false, "", 0, false},
      {"10.77.0.1:", false, "", 0, false},
      {"10.77.0.1", false, "", 0, false},
      {"10.77.0.1:80x", false, "", 0, false},
      {"10.77.0.256:80", false, "", 0, false},
      {"10.77.1:80", false, "", 0, false},
      {"localhost:80", false, "", 0, false},
      {"::1:80", false, "", 0, false},
      {"[::1]80", false, "", 0, false},
      {"[::1:80", false, "", 0, false},
      {"[10.0.0.1]:80", false, "", 0, false},
      {"[fe80::1%eth0]:80", false, "", 0, false},
      {"https://10.77.0.1:55580", true, "10.77.0.1", 55580, false},
      {"https://[::1]:443", true, "::1", 443, true},
      {"https://127.0.0.1:55580", true, "127.0.0.1", 55580, true},
      {"http://10.77.0.1:80", false, "", 0, false},
      {"HTTPS://10.77.0.1:80", false, "", 0, false},
      {"https://", false, "", 0, false},
      {"https://https://10.77.0.1:80", false, "", 0, false},
      {"https:10.77.0.1:80", false, "", 0, false},
  };
  for (const auto& c : cases) {
    // The address is seeded with sentinel values so a rejected parse can be shown to leave its
    // output untouched.
    ListenAddress address = {"unchanged", 1, false, false, false};
    EXPECT_EQ(ParseListenAddress(c.text, &address), c.valid) << c.text;
    if (!c.valid) {
      // A failed parse must not write a partial result, so the sentinel address has to survive.
      EXPECT_EQ(address.address, "unchanged") << c.text;
      continue;
    }
    EXPECT_EQ(address.address, c.address) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.loopback, c.loopback) << c.text;
    EXPECT_EQ(address.https, std::string(c.text).compare(0, 8, "https://") == 0) << c.text;
    // This is a round trip: every valid row must print back to its own text, including the scheme
    // and brackets. So the table may hold only the canonical form of each address.
    EXPECT_EQ(ListenText({address}), c.text) << c.text;
  }
}

// Each row is a whole file's text, the three settings it should yield and the exact problem lines,
// in order. Every problem line names the file and line, quotes the value and says what is used
// instead: an earlier line's value, the default, or nothing.
TEST(Settings, FileTextAndItsProblems) {
  const struct {
    std::string text;
    const char* listen;       // ListenText of the result
    const char* tokenFile;
    long historyDays;
    std::vector<std::string> problems;
  } cases[] = {
      {"", "127.0.0.1:55580 [::1]:55580", "", 400, {}},
      {"# only a comment\n\n   \n", "127.0.0.1:55580 [::1]:55580", "", 400, {}},
      {"web-listen = 10.77.0.1:55580, [::1]:55580\nweb-token-file = /etc/trvlicman/web-token\nhistory-days = 30\n",
       "10.77.0.1:55580 [::1]:55580", "/etc/trvlicman/web-token", 30, {}},
      {"\xEF\xBB\xBFweb-listen=10.77.0.1:1 10.77.0.2:2\r\nhistory-days=36500\r\n", "10.77.0.1:1 10.77.0.2:2", "", 36500,
       {}},
      {"web-listen = off\n", "off", "", 400, {}},
      {"web-token-file = C:\\ProgramData\\Torvane License Manager\\web-token\n", "127.0.0.1:55580 [::1]:55580",
       "C:\\ProgramData\\Torvane License Manager\\web-token", 400, {}},
      {"colour = blue\nweb-listen = 10.77.0.1:80\n", "10.77.0.1:80", "", 400,
       {"trvlicman.conf line 1: unknown key \"colour\"; ignored"}},
      // A key given twice: a later valid value replaces, a later invalid one
      // keeps the earlier valid one; the log says which line is used.
      {"web-listen = 10.77.0.1:80\nweb-listen = everywhere\n", "10.77.0.1:80", "", 400,
       {"trvlicman.conf line 2: web-listen: \"everywhere\" is not a numeric address:port (e.g. "
        "https://192.0.2.10:55580, 127.0.0.1:55580 or [::1]:55580); using 10.77.0.1:80 from line 1"}},
      {"history-days = 30\nhistory-days = 0\n", "127.0.0.1:55580 [::1]:55580", "", 30,
       {"trvlicman.conf line 2: history-days: \"0\" is not a whole number of days from 1 to 36500; using 30 from line "
        "1"}},
      {"web-token-file = /etc/t\nweb-token-file = t\n", "127.0.0.1:55580 [::1]:55580", "/etc/t", 400,
       {"trvlicman.conf line 2: web-token-file: \"t\" is not an absolute path; using \"/etc/t\" from line 1"}},
      {"history-days = 30\nhistory-days = 60\n", "127.0.0.1:55580 [::1]:55580", "", 60,
       {"trvlicman.conf line 2: history-days also given on line 1; using this line"}},
      {"history-days = 30\nhistory-days = x\nhistory-days = 60\n", "127.0.0.1:55580 [::1]:55580", "", 60,
       {"trvlicman.conf line 2: history-days: \"x\" is not a whole number of days from 1 to 36500; using 30 from line 1",
        "trvlicman.conf line 3: history-days also given on line 1; using this line"}},
      // Line ends of old Mac editors (CR only), and mixed ones.
      {"web-listen = 10.77.0.1:80\rhistory-days = 30\r", "10.77.0.1:80", "", 30, {}},
      {"# note\rhistory-days = 30\r\ncolour = blue\nweb-listen = off", "off", "", 30,
       {"trvlicman.conf line 3: unknown key \"colour\"; ignored"}},
      {"\r\r\rhistory-days = x\r", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 4: history-days: \"x\" is not a whole number of days from 1 to 36500; using 400"}},
      {"web-listen =\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: web-listen: no address given (\"off\" turns the page off); using 127.0.0.1:55580 "
        "[::1]:55580"}},
      {"history-days = 0\nhistory-days = 36501\nhistory-days = -5\nhistory-days = 12d\n", "127.0.0.1:55580 [::1]:55580",
       "", 400,
       {"trvlicman.conf line 1: history-days: \"0\" is not a whole number of days from 1 to 36500; using 400",
        "trvlicman.conf line 2: history-days: \"36501\" is not a whole number of days from 1 to 36500; using 400",
        "trvlicman.conf line 3: history-days: \"-5\" is not a whole number of days from 1 to 36500; using 400",
        "trvlicman.conf line 4: history-days: \"12d\" is not a whole number of days from 1 to 36500; using 400"}},
      {"web-token-file = web-token\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: web-token-file: \"web-token\" is not an absolute path; no token file"}},
      {"just words\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: \"just words\" is not key = value; ignored"}},
      // A value cannot forge a second log line.
      {"bad\x1b[2J\"key = 1\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: unknown key \"bad\\x1B[2J\\x22key\"; ignored"}},
      // A long value is cut in the log line.
      {"history-days = " + std::string(1000000, '7') + "\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: history-days: \"" + std::string(200, '7') +
        "...\" is not a whole number of days from 1 to 36500; using 400"}},
      {"web-token-file = " + std::string(199, 'w') + "\x01\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: web-token-file: \"" + std::string(199, 'w') +
        "\\x01\" is not an absolute path; no token file"}},
      {"web-token-file = " + std::string(200, 'w') + "\x01\n", "127.0.0.1:55580 [::1]:55580", "", 400,
       {"trvlicman.conf line 1: web-token-file: \"" + std::string(200, 'w') +
        "...\" is not an absolute path; no token file"}},
  };
  // Failures are labelled by row index, because some rows hold texts a million characters long.
  int index = 0;
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Settings settings = ParseSettings(c.text, "trvlicman.conf", &problems);
    EXPECT_EQ(ListenText(settings.webListen), c.listen) << "case " << index;
    EXPECT_EQ(settings.webTokenFile, c.tokenFile) << "case " << index;
    EXPECT_EQ(settings.historyDays, c.historyDays) << "case " << index;
    // Comparing whole vectors checks the count and order of the problem lines as well as their
    // text. An empty vector means the text must parse silently.
    EXPECT_EQ(problems, c.problems) << "case " << index;
    ++index;
  }
}

// The TLS certificate and key paths default to empty. A relative path is refused: with no earlier
// value the message ends in "the made certificate"; otherwise the earlier absolute path is kept
// and named with its line.
TEST(Settings, TlsFiles) {
  const struct {
    const char* text;
    const char* cert;
    const char* key;
    std::vector<std::string> problems;
  } cases[] = {
      {"", "", "", {}},
      {"web-tls-cert-file = /etc/site/page.crt\nweb-tls-key-file = /etc/site/page.key\n", "/etc/site/page.crt",
       "/etc/site/page.key", {}},
      {"web-tls-key-file = C:\\site\\page.key\n", "", "C:\\site\\page.key", {}},
      {"web-tls-cert-file = page.crt\n", "", "",
       {"trvlicman.conf line 1: web-tls-cert-file: \"page.crt\" is not an absolute path; the made certificate"}},
      {"web-tls-key-file = /k\nweb-tls-key-file = k\n", "", "/k",
       {"trvlicman.conf line 2: web-tls-key-file: \"k\" is not an absolute path; using \"/k\" from line 1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Settings settings = ParseSettings(c.text, "trvlicman.conf", &problems);
    // The key row shows that each path is taken independently, so a key without a certificate
    // still parses without a problem.
    EXPECT_EQ(settings.webTlsCertFile, c.cert) << c.text;
    EXPECT_EQ(settings.webTlsKeyFile, c.key) << c.text;
    EXPECT_EQ(problems, c.problems) << c.text;
  }
}

// history-day-limit is in MB, from 1 to 1000, with 256 as the default. A unit suffix, a negative
// value, or a value too large to fit a long (the 20-digit row) all keep 256 and produce the same
// message.
TEST(Settings, HistoryDayLimit) {
  const struct {
    const char* text;
    long megabytes;
    const char* problem;  // "" for none
  } cases[] = {
      {"", 256, ""},
      {"history-day-limit = 1\n", 1, ""},
      {"history-day-limit = 1000\n", 1000, ""},
      {"history-day-limit = 0\n", 256, "0"},
      {"history-day-limit = 1001\n", 256, "1001"},
      {"history-day-limit = -5\n", 256, "-5"},
      {"history-day-limit = 64MB\n", 256, "64MB"},
      {"history-day-limit = 99999999999999999999\n", 256, "99999999999999999999"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Settings settings = ParseSettings(c.text, "trvlicman.conf", &problems);
    EXPECT_EQ(settings.historyDayLimit, c.megabytes) << c.text;
    std::vector<std::string> expected;
    // An empty problem string marks a valid row that should report nothing.
    if (*c.problem)
      expected.push_back(std::string("trvlicman.conf line 1: history-day-limit: \"") + c.problem +
                         "\" is not a whole number of MB from 1 to 1000; using 256");
    EXPECT_EQ(problems, expected) << c.text;
  }
}

// seats runs from 1 to 1000000. Zero is not accepted as input; it is the default and means "not
// known". A fraction, a word or an overflowing number is refused like any other out-of-range
// value.
TEST(Settings, Seats) {
  const struct {
    const char* text;
    long seats;           // 0: not known
    const char* problem;  // "" for none
  } cases[] = {
      {"", 0, ""},
      {"seats = 1\n", 1, ""},
      {"seats = 50\n", 50, ""},
      {"seats = 1000000\n", 1000000, ""},
      {"seats = 0\n", 0, "0"},
      {"seats = -5\n", 0, "-5"},
      {"seats = fifty\n", 0, "fifty"},
      {"seats = 50.5\n", 0, "50.5"},
      {"seats = 1000001\n", 0, "1000001"},
      {"seats = 99999999999999999999\n", 0, "99999999999999999999"},
      {"seats =\n", 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Settings settings = ParseSettings(c.text, "trvlicman.conf", &problems);
    EXPECT_EQ(settings.seats, c.seats) << c.text;
    std::vector<std::string> expected;
    // An empty "seats =" is reported with empty quotes, so its row's blank problem column can't
    // tell it from a valid row. The exact text is matched instead.
    if (*c.problem || std::string(c.text) == "seats =\n")
      expected.push_back(std::string("trvlicman.conf line 1: seats: \"") + c.problem +
                         "\" is not a whole number of seats from 1 to 1000000; seats not known");
    EXPECT_EQ(problems, expected) << c.text;
  }
  // An invalid value after a valid one keeps the valid one.
  std::vector<std::string> problems;
  // When a valid value came first, the refusal names that earlier line and keeps 40, instead of
  // ending in "seats not known".
  EXPECT_EQ(ParseSettings("seats = 40\nseats = 0\n", "trvlicman.conf", &problems).seats, 40);
  EXPECT_EQ(problems, std::vector<std::string>{"trvlicman.conf line 2: seats: \"0\" is not a whole number of seats from "
                                               "1 to 1000000; using 40 from line 1"});
}

// A missing file is normal, not an error: it yields the defaults and no problem lines.
TEST(Settings, MissingFileGivesTheDefaultsQuietly) {
  std::vector<std::string> problems;
  const Settings settings = ReadSettingsFile("/nonexistent-trv/trvlicman.conf", &problems);
  EXPECT_EQ(ListenText(settings.webListen), "127.0.0.1:55580 [::1]:55580");
  EXPECT_TRUE(problems.empty());
}

TEST(Settings, FileIsReadAndNamedInItsProblems) {
  // The file name is chosen so the test can check that only the base name, not the temp directory,
  // appears in the problem line.
  const std::string path = testing::TempDir() + "trv-settings-test.conf";
  {
    // Binary mode writes "\n" as is, so the parser sees the same bytes on every platform.
    std::ofstream file(path.c_str(), std::ios::binary);
    file << "history-days = 7\nspeed = 3\n";
  }
  std::vector<std::string> problems;
  const Settings settings = ReadSettingsFile(path, &problems);
  // The file is removed before any assertion, so a failing ASSERT_EQ, which returns early, cannot
  // leave it behind.
  std::remove(path.c_str());
  EXPECT_EQ(settings.historyDays, 7);
  ASSERT_EQ(problems.size(), 1u);
  // Comment and blank-line skipping, CRLF, CR, duplicate keys, invalid values and long-value
  // cutting are all covered by the earlier rows.
  EXPECT_EQ(problems[0], "trv-settings-test.conf line 2: unknown key \"speed\"; ignored");
}

}  // namespace
