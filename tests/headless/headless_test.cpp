// The headless server's pure parts: log lines, the session events' texts, the
// status file's place and text, the command line.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>
#include <string>
#include <vector>

#include "net/session_events.h"
#include "net/session_protocol.h"
#include "daemon/linux/command_line.h"
#include "daemon/linux/log.h"
#include "daemon/linux/session_log.h"
#include "daemon/linux/not_served_log.h"
#include "daemon/linux/status_file.h"
#include "daemon/common/status_text.h"
#include "table/admitted_count.h"
#include "table_fixture.h"

namespace {

// Terminal lines (first argument false) start with the local time as "YYYY-MM-DD HH:MM:SS " and
// take no priority mark. TZ is set and tzset called before each format so the conversion sees the
// zone, and unset at the end so later tests get the default zone. Worked: 1798000000 prints as
// 04:26:40 in UTC, and in the POSIX zone "CET-1", one hour east, as 05:26:40.
TEST(LogLine, TerminalLineStartsWithLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatLogLine(false, LogPriority::Info, "text", 1798000000), "2026-12-23 04:26:40 text\n");
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(FormatLogLine(false, LogPriority::Error, "text", 1798000000), "2026-12-23 05:26:40 text\n");
  unsetenv("TZ");
  tzset();
}

// Journal lines (first argument true) start with "<n>" and no time: n is the syslog level, 6 for
// info, 4 for warning and 3 for error.
TEST(LogLine, JournalLineStartsWithPriority) {
  EXPECT_EQ(FormatLogLine(true, LogPriority::Info, "a", 0), "<6>a\n");
  EXPECT_EQ(FormatLogLine(true, LogPriority::Warning, "a", 0), "<4>a\n");
  EXPECT_EQ(FormatLogLine(true, LogPriority::Error, "a", 0), "<3>a\n");
}

// journalStream is a "device:inode" text; IsJournalStream is asked whether it names device 8,
// inode 12345.
struct JournalCase {
  const char* title;
  const char* journalStream;
  bool journal;
};
// Makes gtest print a case by its title instead of dumping the struct's bytes; the same helper
// appears for each parameter type below.
void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.title; }
class JournalStream : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalStream, CountsOnlyForTheStreamItNames) {
  EXPECT_EQ(IsJournalStream(GetParam().journalStream, 8, 12345), GetParam().journal);
}

// Only the exact "8:12345" counts: an unset value, another inode or device, trailing characters or
// non-numeric text all mean the output is not the journal. The lambda turns each title into the
// test's name, so titles must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, JournalStream,
                         ::testing::Values(JournalCase{"Unset", nullptr, false}, JournalCase{"Ours", "8:12345", true},
                                           JournalCase{"OtherInode", "8:12346", false},
                                           JournalCase{"OtherDevice", "9:12345", false},
                                           JournalCase{"Trailing", "8:12345x", false},
                                           JournalCase{"Garbage", "journal", false}),
                         [](const ::testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.title); });

struct EndCase {
  const char* title;
  int received;
  int error;
  SessionEnd end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.title; }
class FailedReceive : public ::testing::TestWithParam<EndCase> {};

// received and error are a receive's result and errno: 0 is an orderly close, -1 with ECONNRESET
// also counts as closed, and -1 with a timeout errno counts as silence. EAGAIN and EWOULDBLOCK are
// both listed because they may be distinct values.
TEST_P(FailedReceive, NamesWhyTheSessionEnds) {
  EXPECT_EQ(FailedReceiveEnd(GetParam().received, GetParam().error), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReceive,
                         ::testing::Values(EndCase{"OrderlyClose", 0, 0, SessionEnd::ConnectionClosed},
                                           EndCase{"Reset", -1, ECONNRESET, SessionEnd::ConnectionClosed},
                                           EndCase{"TimeOut", -1, EAGAIN, SessionEnd::Silence},
                                           EndCase{"TimeOutOtherSpelling", -1, EWOULDBLOCK, SessionEnd::Silence}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.title); });

TEST(SessionLog, LinesNameWhoWhyAndHowMany) {
  // The name's single byte 0xFC comes out as the UTF-8 pair C3 BC, and its newline as the four
  // characters \x0A, so a name cannot split a log line.
  const SessionRecord record = MakeRecord("B\xFCro\n", "10.0.0.7", 12);
  EXPECT_EQ(JoinedText(record, 3), "Joined: \"B\xC3\xBCro\\x0A\" from 10.0.0.7, session 12; 3 connected");
  EXPECT_EQ(RefusedText(record), "Refused a join of another protocol version from 10.0.0.7");
  // With a count, the refused line covers several refusals since the last one logged for that
  // address.
  EXPECT_EQ(RefusedText(record, 7),
            "Refused 7 joins of another protocol version from 10.0.0.7 since the last line for it");
  // Every SessionEnd with the reason text it must give; the loop checks each in the same "Left:"
  // line with 2 still connected.
  const struct {
    SessionEnd why;
    const char* text;
  } ends[] = {{SessionEnd::ExitMessage, "exit message"},
              {SessionEnd::ConnectionClosed, "connection closed"},
              {SessionEnd::Silence, "30 s of silence"},
              {SessionEnd::AnswerNotSent, "answer could not be sent"},
              {SessionEnd::OutOfMemory, "out of memory"}};
  for (const auto& end : ends) {
    EXPECT_EQ(EndedText(record, end.why, 2),
              std::string("Left: \"B\xC3\xBCro\\x0A\" from 10.0.0.7, session 12 (") + end.text + "); 2 connected");
  }
}

// The two directory fields stand for environment values (nullptr meaning unset). serverWrites is
// where the server puts its status file; statusLooks is the ordered list `--status` searches, both
// for uid 1000.
struct PlaceCase {
  const char* title;
  const char* runtimeDirectory;
  const char* xdgRuntimeDir;
  std::string serverWrites;
  std::vector<std::string> statusLooks;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.title; }
class StatusPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StatusPlace, ServerAndStatusAgree) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(StatusDirectory(c.runtimeDirectory, c.xdgRuntimeDir, 1000), c.serverWrites);
  EXPECT_EQ(StatusLookupDirectories(c.runtimeDirectory, c.xdgRuntimeDir, 1000), c.statusLooks);
}

// A service runtime directory wins alone, and of a colon-separated list only the first entry is
// used. Otherwise the user's runtime directory gets a "trvlicman" subdirectory, else
// /tmp/trvlicman-<uid>. `--status` always tries /run/trvlicman first, and empty strings behave as
// unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusPlace,
    ::testing::Values(
        PlaceCase{"Systemd", "/run/trvlicman", "/run/user/0", "/run/trvlicman", {"/run/trvlicman"}},
        PlaceCase{"SystemdSeveral", "/run/trvlicman:/run/other", nullptr, "/run/trvlicman", {"/run/trvlicman"}},
        PlaceCase{"UserSession", nullptr, "/run/user/1000", "/run/user/1000/trvlicman",
                  {"/run/trvlicman", "/run/user/1000/trvlicman"}},
        PlaceCase{"NoSession", nullptr, nullptr, "/tmp/trvlicman-1000", {"/run/trvlicman", "/tmp/trvlicman-1000"}},
        PlaceCase{"EmptyMeansUnset", "", "", "/tmp/trvlicman-1000", {"/run/trvlicman", "/tmp/trvlicman-1000"}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.title); });

// XDG_RUNTIME_DIR counts only when it is this user's own directory that no
// one else can write (the tests run as root; 65534 is another user).
struct RuntimeDirCase {
  const char* title;
  std::function<void(const std::string& path)> make;
  bool usable;
};
void PrintTo(const RuntimeDirCase& c, std::ostream* os) { *os << c.title; }
class RuntimeDir : public ::testing::TestWithParam<RuntimeDirCase> {};

// Each case gets its own mkdtemp directory, builds the candidate at base/xdg with the case's make,
// asks PrivateRuntimeDir, then deletes the whole tree so cases never see each other's leftovers.
TEST_P(RuntimeDir, UsedOnlyWhenPrivate) {
  char base[] = "/tmp/trv-runtime-dir.XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string path = std::string(base) + "/xdg";
  GetParam().make(path);
  const char* used = PrivateRuntimeDir(path.c_str());
  EXPECT_EQ(used != nullptr, GetParam().usable);
  std::system((std::string("rm -rf ") + base).c_str());
}

void MakeDirectory(const std::string& path, mode_t mode, uid_t owner) {
  // mkdir's mode is masked by the umask, so the exact mode, including the sticky bit of 01777, is
  // set afterwards with chmod. chown with group -1 leaves the group unchanged; handing the
  // directory to uid 65534 needs root.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// Only writability by others disqualifies, so 0755 is accepted while 0770 and 01777 are not. A
// symlink is refused even when it points at a private directory of ours, as are a missing path and
// a regular file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeDir,
    ::testing::Values(
        RuntimeDirCase{"OwnPrivate", [](const std::string& p) { MakeDirectory(p, 0700, geteuid()); }, true},
        RuntimeDirCase{"OwnReadableByAll", [](const std::string& p) { MakeDirectory(p, 0755, geteuid()); }, true},
        RuntimeDirCase{"GroupWritable", [](const std::string& p) { MakeDirectory(p, 0770, geteuid()); }, false},
        RuntimeDirCase{"WorldWritable", [](const std::string& p) { MakeDirectory(p, 01777, geteuid()); }, false},
        RuntimeDirCase{"AnotherUsers", [](const std::string& p) { MakeDirectory(p, 0700, 65534); }, false},
        RuntimeDirCase{"LinkToOwn",
                       [](const std::string& p) {
                         MakeDirectory(p + "-real", 0700, geteuid());
                         ASSERT_EQ(symlink((p + "-real").c_str(), p.c_str()), 0);
                       },
                       false},
        RuntimeDirCase{"Missing", [](const std::string&) {}, false},
        RuntimeDirCase{"File", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }, false}),
    [](const ::testing::TestParamInfo<RuntimeDirCase>& info) { return std::string(info.param.title); });

// Both a null and an empty value mean no runtime directory.
TEST(RuntimeDirUnset, IsNotUsed) {
  EXPECT_EQ(PrivateRuntimeDir(nullptr), nullptr);
  EXPECT_EQ(PrivateRuntimeDir(""), nullptr);
}

// Whatever a status file holds, what `--status` prints cannot drive the terminal.
struct SafeCase {
  // read is the status file's raw bytes; shown is what `--status` must print for them.
  const char* title;
  std::string read;
  std::string shown;
};
void PrintTo(const SafeCase& c, std::ostream* os) { *os << c.title; }
class SafeStatus : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeStatus, ShowsControlsEscaped) { EXPECT_EQ(SafeStatusText(GetParam().read), GetParam().shown); }

// Newlines and valid UTF-8 pass unchanged. C0 controls, DEL and C1 controls become \xNN: a C1
// given as UTF-8 (C2 9B) shows as its code point \x9B, the same as the raw byte. Overlong forms,
// surrogates and cut sequences are escaped byte by byte. Literals like "\xC2\x9B" "31m" are split
// so the hex escape does not swallow the digits, and the NUL case needs an explicit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeStatus,
    ::testing::Values(SafeCase{"PlainAndLineEnds", "Connected Systems:\n\nWS1  (10.0.0.7)\n", "Connected Systems:\n\nWS1  (10.0.0.7)\n"},
                      SafeCase{"Utf8Kept", "B\xC3\xBCro \xE2\x82\xAC \xF0\x9F\x98\x80", "B\xC3\xBCro \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      SafeCase{"Escape", "a\x1B[2Jb", "a\\x1B[2Jb"},
                      SafeCase{"CarriageReturnTabBell", "\r\t\x07", "\\x0D\\x09\\x07"},
                      SafeCase{"Delete", "\x7F", "\\x7F"},
                      SafeCase{"C1InUtf8", "\xC2\x9B" "31m", "\\x9B" "31m"},
                      SafeCase{"RawC1Byte", "\x9B" "31m", "\\x9B" "31m"},
                      SafeCase{"Overlong", "\xC0\x9B", "\\xC0\\x9B"},
                      SafeCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      SafeCase{"CutSequence", "ab\xE2\x82", "ab\\xE2\\x82"},
                      SafeCase{"Nul", std::string("a\0b", 3), "a\\x00b"}),
    [](const ::testing::TestParamInfo<SafeCase>& info) { return std::string(info.param.title); });

// Connections not served: a line at once, then at most one per interval with
// the count of the meantime.
TEST(NotServedLog, OneLinePerIntervalWithTheCount) {
  // The first AcceptOutOfResources logs at once with a count of 1. The 40 more up to 4000 ms and
  // the session failure at 9999 ms stay silent, and the one at 10000 ms logs 41 (40 plus itself)
  // and 1 session, so the interval ends at 10 s. NotServedRemainder gives the count still pending,
  // then nothing when called again.
  const auto start = std::chrono::steady_clock::now();
  auto at = [&](long long ms) { return start + std::chrono::milliseconds(ms); };
  EXPECT_EQ(CountNotServed(NotServed::AcceptOutOfResources, at(0)),
            "Workstations not served for lack of descriptors, buffers or memory: 1 connection(s) not accepted, "
            "0 session(s) not started");
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(CountNotServed(NotServed::AcceptOutOfResources, at(i * 100)), "") << i;
  EXPECT_EQ(CountNotServed(NotServed::SessionNotStarted, at(9999)), "");
  EXPECT_EQ(CountNotServed(NotServed::AcceptOutOfResources, at(10000)),
            "Workstations not served for lack of descriptors, buffers or memory: 41 connection(s) not accepted, "
            "1 session(s) not started since the last such line");
  EXPECT_EQ(CountNotServed(NotServed::SessionNotStarted, at(10500)), "");
  EXPECT_EQ(NotServedRemainder(),
            "Workstations not served for lack of descriptors, buffers or memory: 0 connection(s) not accepted, "
            "1 session(s) not started since the last such line");
  EXPECT_EQ(NotServedRemainder(), "");
}

// The connected table and AdmittedCount are globals shared by tests, so each test starts from an
// empty table and leaves the count at zero.
class StatusTextTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyTable(); }
  void TearDown() override {
    EmptyTable();
    AdmittedCount.store(0);
  }
};

TEST_F(StatusTextTest, HeadingEntriesInUtf8AndTheCount) {
  EXPECT_EQ(StatusText(), "Connected Systems:\n\nConnected workstations: 0\n");
  AddConnectedSystem(MakeRecord("WS1", "10.0.0.7", 0));
  AddConnectedSystem(MakeRecord("Caf\xE9\r\nX  (1.2.3.4)", "10.0.0.8", 1));
  AdmittedCount.store(2);
  EXPECT_EQ(StatusText(),
            "Connected Systems:\n\nWS1  (10.0.0.7)\n\nCaf\xC3\xA9\\x0D\\x0AX  (1.2.3.4)  (10.0.0.8)\n\n"
            "Connected workstations: 2\n");
}

// The table as a hostile crowd can fill it, set directly: adding one by one
// copies the whole table each time.
void FillTable(int32_t count, const std::string& name) {
  // The records are placed in the table directly. Addresses are 10.1.(i/250).(i%250); for example
  // i = 19999 gives 10.1.79.249.
  EmptyTable();
  SessionRecord* records = static_cast<SessionRecord*>(::operator new(sizeof(SessionRecord) * static_cast<size_t>(count)));
  for (int32_t i = 0; i < count; ++i) {
    records[i] = MakeRecord(name, ("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str(), i);
  }
  ConnectedSystemsTable.records = records;
  ConnectedSystemsTable.count = count;
  AdmittedCount.store(count);
}

// The gate is only held to copy: rendering works on the copy while the gate
// is taken elsewhere and the table has changed since.
TEST_F(StatusTextTest, RendersACopyWithoutTheGate) {
  // After the snapshot the table is emptied and the gate held here, so rendering must use only the
  // snapshot. The gate is released before the ASSERT: an ASSERT returns, and the std::async
  // future's destructor then waits for the task, which would hang if that task waited for the
  // gate. The 600-byte name is cut to StatusNameBytes and marked with a backslash and "...".
  AddConnectedSystem(MakeRecord("WS1", "10.0.0.7", 0));
  AddConnectedSystem(MakeRecord(std::string(600, 'N'), "10.0.0.8", 1));
  AdmittedCount.store(2);
  const StatusSnapshot snapshot = TakeStatusSnapshot();
  EmptyTable();
  TakeMessageGate();
  auto rendered = std::async(std::launch::async, [&] { return RenderStatusText(snapshot); });
  const bool done = rendered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ReleaseMessageGate();
  ASSERT_TRUE(done) << "rendering waited for the gate";
  EXPECT_EQ(rendered.get(), "Connected Systems:\n\nWS1  (10.0.0.7)\n\n" + std::string(StatusNameBytes, 'N') +
                                "\\...  (10.0.0.8)\n\nConnected workstations: 2\n");
}

// The largest names, all unprintable, in a table of 20,000: written by the
// server's writer and printed whole by `--status`.
TEST_F(StatusTextTest, HugeHostileTableFitsItsReader) {
  // Each 0x01 byte is escaped as the four characters \x01, and the cut applies to the escaped
  // text: StatusNameBytes / 4 escapes followed by the cut mark. The server's writer writes the
  // file and PrintServerStatus reads it from the folder, with stdout captured for the compare.
  char folder[] = "/tmp/trv-status-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const int32_t count = 20000;
  FillTable(count, std::string(1005, '\x01'));
  std::string problem;
  ASSERT_TRUE(OpenStatusDirectory(folder, false, &problem)) << problem;
  StartStatusWriter();
  testing::internal::CaptureStdout();
  const int exitCode = PrintServerStatus({folder});
  const std::string shown = testing::internal::GetCapturedStdout();
  StopStatusWriter();
  unlink((std::string(folder) + "/lock").c_str());
  rmdir(folder);
  EXPECT_EQ(exitCode, 0);
  std::string name;
  for (size_t i = 0; i < StatusNameBytes / 4; ++i) name += "\\x01";
  std::string expected = "Connected Systems:\n\n";
  for (int32_t i = 0; i < count; ++i) {
    expected += name + "\\...  (10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ")\n\n";
  }
  expected += "Connected workstations: 20000\n";
  // The size is compared first for a short message; the full compare prints only the first 2000
  // characters instead of megabytes.
  EXPECT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(shown == expected) << shown.substr(0, 2000);
}

struct OptionCase {
  const char* title;
  std::vector<const char*> arguments;
  Command command;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.title; }
class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, Parses) {
  // argv[0] is supplied, so the cases list only the arguments. No argument means serve; exactly
  // one known option picks its command, and any second argument or bare operand gives Unknown.
  std::vector<const char*> argv = {"trvlicman-headless"};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data()), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine,
                         ::testing::Values(OptionCase{"None", {}, Command::Serve},
                                           OptionCase{"Help", {"--help"}, Command::Help},
                                           OptionCase{"ShortHelp", {"-h"}, Command::Help},
                                           OptionCase{"Version", {"--version"}, Command::Version},
                                           OptionCase{"Status", {"--status"}, Command::Status},
                                           OptionCase{"Standby", {"--standby"}, Command::Standby},
                                           OptionCase{"StandbyAndMore", {"--standby", "--status"}, Command::Unknown},
                                           OptionCase{"Unknown", {"--daemon"}, Command::Unknown},
                                           OptionCase{"Operand", {"status"}, Command::Unknown},
                                           OptionCase{"TwoOptions", {"--status", "--help"}, Command::Unknown}),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.title); });

}  // namespace
