// The Windows service's parts that Wine cannot show by running them: what
// --install asks of the service manager, the status folder's ACL, the
// service's SID; and the message table of the built exe, the stop controls,
// the exit codes, the status file's writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/common/not_served_count.h"
#include "daemon/common/seats.h"
#include "daemon/common/session_texts.h"
#include "daemon/common/status_text.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/server_run.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_control.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/status_file.h"
#include "table/admitted_count.h"
#include "table_fixture.h"

namespace {

// ---- What --install asks: each ChangeServiceConfig2W call, decoded.
struct RecordedSetting {
  // The ChangeServiceConfig2W info level, compared with the SERVICE_CONFIG_ constants.
  DWORD level;
  // The info structure reduced to text, so one call compares as one string.
  std::wstring content;
};
// Global because RecordChange is handed over as a plain function pointer and can carry no state of
// its own.
std::vector<RecordedSetting> Recorded;
// None of the six levels asked for is zero, so with the default every call succeeds.
DWORD RefuseLevel = 0;  // the level the recorder refuses, with RefuseError
DWORD RefuseError = 0;

// Hooked in through SetChangeConfig2 in place of the ChangeServiceConfig2W call: it decodes the
// info by level, records it, and fails with RefuseError only for RefuseLevel.
BOOL WINAPI RecordChange(SC_HANDLE, DWORD level, LPVOID info) {
  std::wstring content;
  switch (level) {
    case SERVICE_CONFIG_DESCRIPTION:
      // The service handle is never read, which is why the tests can pass nullptr for it.
      content = static_cast<SERVICE_DESCRIPTIONW*>(info)->lpDescription;
      break;
    case SERVICE_CONFIG_SERVICE_SID_INFO:
      // The SID type is kept as its number and compared with SERVICE_SID_TYPE_UNRESTRICTED.
      content = std::to_wstring(static_cast<SERVICE_SID_INFO*>(info)->dwServiceSidType);
      break;
    // Each privilege name gets a trailing ';', so a single privilege reads as
    // "SeChangeNotifyPrivilege;".
    case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO: {
      // A list of texts that ends with an empty one.
      for (const wchar_t* p = static_cast<SERVICE_REQUIRED_PRIVILEGES_INFOW*>(info)->pmszRequiredPrivileges; *p;
           p += wcslen(p) + 1)
        content += std::wstring(p) + L";";
      break;
    }
    case SERVICE_CONFIG_FAILURE_ACTIONS: {
      const SERVICE_FAILURE_ACTIONSW* failure = static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
      // The reset period comes first, then each action as type/delay, so one action gives text
      // such as "reset N, 1/5000".
      content = L"reset " + std::to_wstring(failure->dwResetPeriod);
      for (DWORD i = 0; i < failure->cActions; ++i)
        content += L", " + std::to_wstring(failure->lpsaActions[i].Type) + L"/" +
                   std::to_wstring(failure->lpsaActions[i].Delay);
      break;
    }
    case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG:
      // The flag is recorded as 0 or 1.
      content = std::to_wstring(static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(info)->fFailureActionsOnNonCrashFailures);
      break;
    case SERVICE_CONFIG_PRESHUTDOWN_INFO:
      content = std::to_wstring(static_cast<SERVICE_PRESHUTDOWN_INFO*>(info)->dwPreshutdownTimeout);
      break;
  }
  // A call is recorded even when it is refused, so a test can see that the later settings were
  // still asked for.
  Recorded.push_back({level, content});
  if (level == RefuseLevel) {
    SetLastError(RefuseError);
    return FALSE;
  }
  return TRUE;
}

// Each test starts with an empty record and no refused level; TearDown unhooks the recorder so
// later tests are not recorded.
class ServiceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorded.clear();
    RefuseLevel = 0;
    SetChangeConfig2(RecordChange);
  }
  void TearDown() override { SetChangeConfig2(nullptr); }
};

TEST_F(ServiceSettings, AsksForEachSetting) {
  // nullptr serves as the service handle; the recorder ignores it, so no service manager is
  // involved.
  const SettingOutcome outcome = ApplyServiceSettings(nullptr);
  EXPECT_EQ(outcome.warnings, "");
  EXPECT_EQ(outcome.errors, "");
  // Order is checked as well: the six calls must come in exactly this sequence, and the failure
  // actions are three of type 1 with their delays in milliseconds.
  const std::vector<std::pair<DWORD, std::wstring>> expected = {
      {SERVICE_CONFIG_DESCRIPTION, L"Serves the workstations of the local network on UDP and TCP port 55555."},
      {SERVICE_CONFIG_SERVICE_SID_INFO, std::to_wstring(SERVICE_SID_TYPE_UNRESTRICTED)},
      {SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, L"SeChangeNotifyPrivilege;"},
      {SERVICE_CONFIG_FAILURE_ACTIONS, L"reset 86400, 1/5000, 1/5000, 1/60000"},
      {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, L"1"},
      {SERVICE_CONFIG_PRESHUTDOWN_INFO, L"10000"}};
  // A count mismatch stops the test before the loop could index Recorded past its end.
  ASSERT_EQ(Recorded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Recorded[i].level, expected[i].first) << i;
    EXPECT_EQ(Recorded[i].content, expected[i].second) << i;
  }
}

// warning is true when the refusal must appear in outcome.warnings rather than outcome.errors.
struct RefusalCase {
  const char* title;
  DWORD level;
  DWORD error;
  bool warning;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.title; }
// Derives from ServiceSettings so each case gets the recorder and a cleared record before it sets
// its own refusal.
class SettingRefused : public ServiceSettings, public ::testing::WithParamInterface<RefusalCase> {};

// One refused level must give exactly one line, in the right list and naming the error number,
// while all six levels are still asked for and the other list stays empty.
TEST_P(SettingRefused, UnknownLevelWarnsEverythingElseIsAnError) {
  RefuseLevel = GetParam().level;
  RefuseError = GetParam().error;
  const SettingOutcome outcome = ApplyServiceSettings(nullptr);
  EXPECT_EQ(Recorded.size(), 6u) << "the other settings are still asked for";
  const std::string& named = GetParam().warning ? outcome.warnings : outcome.errors;
  const std::string& empty = GetParam().warning ? outcome.errors : outcome.warnings;
  // The number appears in parentheses; ERROR_INVALID_LEVEL, which is 124, must show as "(124)".
  EXPECT_NE(named.find("(" + std::to_string(GetParam().error) + ")"), std::string::npos) << named;
  // Exactly one newline means one line for the one failed setting.
  EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 1) << named;
  EXPECT_EQ(empty, "");
}

// An unknown level for the SID type or the preshutdown timeout is only a warning; denied
// privileges or rejected recovery actions are errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingRefused,
    ::testing::Values(RefusalCase{"SidTypeUnknown", SERVICE_CONFIG_SERVICE_SID_INFO, ERROR_INVALID_LEVEL, true},
                      RefusalCase{"PreshutdownUnknown", SERVICE_CONFIG_PRESHUTDOWN_INFO, ERROR_INVALID_LEVEL, true},
                      RefusalCase{"PrivilegesDenied", SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, ERROR_ACCESS_DENIED,
                                  false},
                      RefusalCase{"RecoveryInvalid", SERVICE_CONFIG_FAILURE_ACTIONS, ERROR_INVALID_PARAMETER, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.title); });

// ---- The virtual account's SID and the status folder's ACL.
TEST(ServiceSid, DerivedFromTheNameAsWindowsDoes) {
  // A SID that every Windows has: the service TrustedInstaller's.
  EXPECT_EQ(ServiceSidText(L"TrustedInstaller"),
            L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  // The derived SID must not depend on the letter case of the service name.
  EXPECT_EQ(ServiceSidText(L"trustedinstaller"), ServiceSidText(L"TrustedInstaller"));
}

TEST(StatusFolderAcl, UsersReadOnlyServiceAndAdministratorsWrite) {
  // The SID for the service name, which the folder's ACL must list with full access.
  const std::wstring serviceSid = ServiceSidText(L"trvlicman");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Parses the folder's SDDL back into a descriptor, so the checks are on what Windows makes of
  // the string and not on the string itself.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(StatusFolderSddl(serviceSid).c_str(),
                                                                   SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from ProgramData, which lets users create files";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // Any of these bits would let a holder change, extend or delete files, or rewrite the ACL or the
  // owner.
  const DWORD writeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                            WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD;
  std::vector<std::pair<std::wstring, ACCESS_MASK>> aces;
  // Reading each ACE as ACCESS_ALLOWED_ACE holds only once the type check below passes; a deny ACE
  // fails that check.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "the status file takes the folder's ACL";
    wchar_t* sid = nullptr;
    // SidStart marks where the SID begins inside the ACE.
    ConvertSidToStringSidW(&ace->SidStart, &sid);
    aces.emplace_back(sid, ace->Mask);
    LocalFree(sid);
  }
  LocalFree(descriptor);
  // The order is checked too: SYSTEM, Administrators, the service, and Users last.
  const std::vector<std::pair<std::wstring, bool>> expected = {
      {L"S-1-5-18", true}, {L"S-1-5-32-544", true}, {serviceSid, true}, {L"S-1-5-32-545", false}};
  ASSERT_EQ(aces.size(), expected.size());
  for (size_t i = 0; i < aces.size(); ++i) {
    EXPECT_EQ(aces[i].first, expected[i].first);
    if (expected[i].second) {
      // Full access requires every FILE_ALL_ACCESS bit; further bits are not rejected.
      EXPECT_EQ(aces[i].second & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << i;
    } else {
      // Users must hold none of the write bits yet all of FILE_GENERIC_READ.
      EXPECT_EQ(aces[i].second & writeRights, 0u) << "users may only read";
      EXPECT_EQ(aces[i].second & FILE_GENERIC_READ, static_cast<ACCESS_MASK>(FILE_GENERIC_READ));
    }
  }
}

// ---- Controls and exit codes.
TEST(ServiceControls, StopShutdownAndPreshutdownStopOthersDoNot) {
  // A control stops the service exactly when StopTextForControl returns a text; interrogate, pause
  // and parameter changes must return null.
  const struct {
    DWORD control;
    bool stops;
  } cases[] = {{SERVICE_CONTROL_STOP, true},         {SERVICE_CONTROL_SHUTDOWN, true},
               {SERVICE_CONTROL_PRESHUTDOWN, true},  {SERVICE_CONTROL_INTERROGATE, false},
               {SERVICE_CONTROL_PAUSE, false},       {SERVICE_CONTROL_PARAMCHANGE, false}};
  for (const auto& c : cases) EXPECT_EQ(StopTextForControl(c.control) != nullptr, c.stops) << c.control;
}

TEST(ServiceExitCodes, CleanStopIsZeroFailuresHaveTheirOwnCode) {
  // A clean stop reports NO_ERROR; a port failure reports ERROR_SERVICE_SPECIFIC_ERROR and puts
  // its own code in serviceSpecificExitCode, where the service manager reads it.
  const ServiceExit stopped = ServiceExitFor(static_cast<int>(ServerEnd::Stopped));
  EXPECT_EQ(stopped.win32ExitCode, static_cast<DWORD>(NO_ERROR));
  const ServiceExit ports = ServiceExitFor(static_cast<int>(ServerEnd::PortsUnavailable));
  EXPECT_EQ(ports.win32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(ports.serviceSpecificExitCode, ServiceCodePortsUnavailable);
}

// ---- The built exe's message table.
std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

// Loads the built service exe as a data file only, so its message table can be read without
// running any of its code.
class BuiltMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // TRV_SERVICE_EXE is a narrow path, so it is widened for the W call.
    module = LoadLibraryExW(Wide(TRV_SERVICE_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // An ASSERT in SetUp keeps the test body from running when the exe is not found.
    ASSERT_NE(module, nullptr) << TRV_SERVICE_EXE;
  }
  void TearDown() override { FreeLibrary(module); }
  // Widens each insert, formats the message for the id from the loaded module, and returns UTF-8
  // so it compares with the std::string texts.
  std::string Text(DWORD id, const std::vector<std::string>& inserts) {
    std::vector<std::wstring> wide;
    for (const std::string& insert : inserts) wide.push_back(Wide(insert));
    return WideToUtf8(EventText(id, wide, module));
  }
  HMODULE module = nullptr;
};

// Each id must format to exactly this text with these inserts and carry this event type; the type
// sets the level the entry is logged at.
TEST_F(BuiltMessages, EveryEventHasItsTextAndType) {
  const struct {
    DWORD id;
    std::vector<std::string> inserts;
    const char* text;
    WORD type;
  } events[] = {
      {MSG_STARTED, {"2.0.1"}, "trvlicman-service 2.0.1 started: listening on UDP and TCP port 55555",
       EVENTLOG_INFORMATION_TYPE},
      {MSG_STOPPED, {"stop request"}, "Stopping on stop request", EVENTLOG_INFORMATION_TYPE},
      {MSG_STANDING_BY, {"10.0.0.9"}, "Standing by: the server at 10.0.0.9 serves the network",
       EVENTLOG_WARNING_TYPE},
      {MSG_TAKING_OVER, {"10.0.0.9"}, "Taking over from 10.0.0.9", EVENTLOG_INFORMATION_TYPE},
      {MSG_REFUSED, {"10.0.0.9"}, "Refused a join of another protocol version from 10.0.0.9", EVENTLOG_WARNING_TYPE},
      {MSG_START_FAILED, {"Server starting failed. x"}, "Network start failed: Server starting failed. x",
       EVENTLOG_ERROR_TYPE},
      {MSG_ANOTHER_SERVER, {}, "Error! This Version of the Server is already running", EVENTLOG_ERROR_TYPE},
      {MSG_PROBE_FAILED, {"x"}, "Start-up probe failed: x", EVENTLOG_WARNING_TYPE},
      {MSG_NO_STATUS_FILE, {"x"}, "No status file: x", EVENTLOG_WARNING_TYPE},
      {MSG_FAILURE, {"x"}, "Failure: x", EVENTLOG_ERROR_TYPE},
      {MSG_EVENTS_DROPPED, {"7"}, "7 events dropped: the event output did not keep up", EVENTLOG_WARNING_TYPE},
      {MSG_REFUSED_REPEATEDLY, {"7", "10.0.0.9"},
       "Refused 7 joins of another protocol version from 10.0.0.9 since the last line for it", EVENTLOG_WARNING_TYPE},
      {MSG_NOT_SERVED, {"3", "2"},
       "Workstations not served for lack of descriptors, buffers or memory: 3 connection(s) not accepted, "
       "2 session(s) not started",
       EVENTLOG_WARNING_TYPE},
      {MSG_NOT_SERVED_AGAIN, {"3", "2"},
       "Workstations not served for lack of descriptors, buffers or memory: 3 connection(s) not accepted, "
       "2 session(s) not started since the last such line",
       EVENTLOG_WARNING_TYPE}};
  // Ids are printed in hex on failure, the form in which message table ids are usually read.
  for (const auto& event : events) {
    EXPECT_EQ(Text(event.id, event.inserts), event.text) << std::hex << event.id;
    EXPECT_EQ(EventTypeOf(event.id), event.type) << std::hex << event.id;
  }
}

// Session events in the event log must read exactly like the shared text functions' output, so the
// message table and those functions cannot drift apart.
TEST_F(BuiltMessages, SessionEventsReadAsTheLinuxLines) {
  // The name holds a byte above 0x7F, an escaped byte and a newline, so both paths must apply
  // ShownName's escaping the same way.
  const SessionRecord record = MakeRecord("B\xFC\x22ro\n", "10.0.0.7", 12);
  const std::string id = std::to_string(record.sessionId);
  EXPECT_EQ(Text(MSG_JOINED, {ShownName(record), ShownAddress(record), id, "3"}), JoinedText(record, 3));
  EXPECT_EQ(EventTypeOf(MSG_JOINED), EVENTLOG_INFORMATION_TYPE);
  // Every end reason is tried: normal ends use MSG_LEFT at information level, the others
  // MSG_LEFT_ABNORMALLY at warning level.
  for (SessionEnd why : {SessionEnd::ExitMessage, SessionEnd::ConnectionClosed, SessionEnd::Silence,
                         SessionEnd::AnswerNotSent, SessionEnd::OutOfMemory}) {
    const DWORD event = IsNormalEnd(why) ? MSG_LEFT : MSG_LEFT_ABNORMALLY;
    EXPECT_EQ(Text(event, {ShownName(record), ShownAddress(record), id, EndReasonText(why), "2"}),
              EndedText(record, why, 2));
    EXPECT_EQ(EventTypeOf(event), IsNormalEnd(why) ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE);
  }
  EXPECT_EQ(Text(MSG_SEATS_TAKEN, {"50", "51"}), AllSeatsTakenText(50, 51));
  EXPECT_EQ(EventTypeOf(MSG_SEATS_TAKEN), EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(Text(MSG_SEAT_FREE, {"50", "49"}), SeatFreeText(50, 49));
  EXPECT_EQ(EventTypeOf(MSG_SEAT_FREE), EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(Text(MSG_REFUSED, {ShownAddress(record)}), RefusedText(record));
  EXPECT_EQ(Text(MSG_REFUSED_REPEATEDLY, {"7", ShownAddress(record)}), RefusedText(record, 7));
  // Both the first report and the repeat one must format like NotServedText, with the again flag
  // choosing the message.
  for (bool again : {false, true}) {
    const NotServedReport report = {3, 2, again};
    EXPECT_EQ(Text(again ? MSG_NOT_SERVED_AGAIN : MSG_NOT_SERVED, {"3", "2"}), NotServedText(report));
  }
}

// Each name is a formatting sequence that would change the text if it were expanded, so each must
// come out exactly as sent, inside the quotes.
TEST_F(BuiltMessages, PercentSignsInANameShowAsSent) {
  // As Event Viewer formats an event: the message from the exe, the inserts
  // as the argument array. A name is not a format: no insert is expanded again.
  const char* const names[] = {"%1", "%2%3", "%%1234", "%%5", "100%", "%n%0", "%!d!", "%1!s!", "%%", "%"};
  for (const char* name : names) {
    const SessionRecord record = MakeRecord(name, "10.0.0.7", 12);
    EXPECT_EQ(Text(MSG_JOINED, {ShownName(record), ShownAddress(record), "0", "3"}),
              "Joined: \"" + std::string(name) + "\" from 10.0.0.7, session 0; 3 connected")
        << name;
    EXPECT_EQ(Text(MSG_LEFT, {ShownName(record), ShownAddress(record), "0", "exit message", "2"}),
              "Left: \"" + std::string(name) + "\" from 10.0.0.7, session 0 (exit message); 2 connected")
        << name;
  }
}

// ---- What the server plugs into the sessions: refusals and connections not
// served are reported at once, then held back and counted.
std::vector<std::string> Reported;
// Keeps only the low 16 bits of the id, so expectations need no severity bits, then appends each
// insert after a '|'.
void RecordingSink(DWORD id, const std::vector<std::wstring>& inserts) {
  std::string event = std::to_string(id & 0xFFFF);
  for (const std::wstring& insert : inserts) event += "|" + WideToUtf8(insert);
  Reported.push_back(event);
}

TEST(SessionEventWiring, RefusalsAndConnectionsNotServedAreHeldBackAndCounted) {
  Reported.clear();
  SetEventSink(RecordingSink);  // no queue: events reach the sink at once
  // Three refusals from one address and one from another: only the first from each address gives
  // an event now, and the rest are held back.
  for (int i = 0; i < 3; ++i) ServiceSessionEvents.refusedForVersion(MakeRecord("A", "10.0.0.7", 1));
  ServiceSessionEvents.refusedForVersion(MakeRecord("B", "10.0.0.8", 2));
  ASSERT_NE(ServiceSessionEvents.notServed, nullptr);
  // The first failure is reported at once as 1|0; the four later accept failures and the one
  // session failure wait.
  for (int i = 0; i < 5; ++i) ServiceSessionEvents.notServed(NotServed::AcceptOutOfResources);
  ServiceSessionEvents.notServed(NotServed::SessionNotStarted);
  // The first call reports what was held, 4 and 1, as a repeat line; the second finds nothing left
  // and adds no event.
  ReportNotServedRemainder();
  ReportNotServedRemainder();
  // Puts the console sink back so later tests do not record into Reported.
  SetEventSink(ConsoleLineSink);
  const std::vector<std::string> expected = {
      std::to_string(MSG_REFUSED & 0xFFFF) + "|10.0.0.7", std::to_string(MSG_REFUSED & 0xFFFF) + "|10.0.0.8",
      std::to_string(MSG_NOT_SERVED & 0xFFFF) + "|1|0", std::to_string(MSG_NOT_SERVED_AGAIN & 0xFFFF) + "|4|1"};
  EXPECT_EQ(Reported, expected);
}

// ---- The event queue: a sink that stops holds up no session.
HANDLE SinkReleased = nullptr;
std::vector<std::pair<DWORD, std::wstring>> Sunk;
// Blocks each delivery until SinkReleased is set, then records the id and the first insert, or an
// empty text when there is none.
void BlockingSink(DWORD id, const std::vector<std::wstring>& inserts) {
  WaitForSingleObject(SinkReleased, INFINITE);
  Sunk.emplace_back(id, inserts.empty() ? L"" : inserts[0]);
}

TEST(EventQueue, AStalledSinkHoldsUpNoReportAndTheDropsAreCounted) {
  // Manual-reset and unset, so every delivery stays blocked until SetEvent, after which all pass
  // at once.
  SinkReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Sunk.clear();
  SetEventSink(BlockingSink);
  ASSERT_TRUE(StartEventQueue(10));
  const DWORD start = GetTickCount();
  // A hundred reports into a queue of ten with a blocked sink: each must return at once, and
  // whatever does not fit is dropped.
  for (int i = 0; i < 100; ++i) ReportServiceEvent(MSG_REFUSED, {std::to_string(i)});
  EXPECT_LT(GetTickCount() - start, 5000u) << "reports waited for the sink";
  // Stopping gives up after 200 ms and returns false, because the sink thread is still held.
  EXPECT_FALSE(StopEventQueue(200)) << "a stalled sink cannot be drained";
  SetEvent(SinkReleased);
  // Releases the sink and leaves time for the queued events and the drop notice to arrive before
  // Sunk is read.
  Sleep(500);
  SetEventSink(ConsoleLineSink);
  CloseHandle(SinkReleased);
  // The one the sink held, the ten queued, then the count of the others.
  // In order, the first ones (the one the sink held and the ten queued, or
  // ten when the thread had not yet taken one), then a count of the others.
  std::vector<std::wstring> kept;
  unsigned long notices = 0, dropped = 0;
  for (const auto& event : Sunk) {
    if (event.first == MSG_EVENTS_DROPPED) {
      ++notices;
      // The notice's first insert is the number dropped, for example "89" when eleven were kept.
      dropped += std::stoul(event.second);
    } else {
      kept.push_back(event.second);
    }
  }
  // One notice covers all the drops, and kept plus dropped must account for all 100 reports.
  EXPECT_EQ(notices, 1u);
  EXPECT_EQ(kept.size() + dropped, 100u);
  // Eleven are kept when the sink thread had already taken one before the queue filled, ten
  // otherwise.
  EXPECT_GE(kept.size(), 10u);
  EXPECT_LE(kept.size(), 11u);
  // The kept events are the earliest ones, in order, not a scattered sample.
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], std::to_wstring(i));
}

// ---- The status file.
std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"trv-status-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string ReadAll(const std::wstring& path) {
  // Sharing delete lets the status file be replaced or removed while the test has it open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[4096];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

// After two replaces the file holds only the second text, and no status.new is left beside it.
TEST(StatusFile, ReplacedWholeAndNothingLeftBeside) {
  const std::wstring folder = TempFolder();
  ASSERT_TRUE(ReplaceStatusFile(folder, "first\n"));
  ASSERT_TRUE(ReplaceStatusFile(folder, "second\n"));
  EXPECT_EQ(ReadAll(folder + L"\\status"), "second\n");
  // INVALID_FILE_ATTRIBUTES here means the temporary name does not exist.
  EXPECT_EQ(GetFileAttributesW((folder + L"\\status.new").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW((folder + L"\\status").c_str());
  RemoveDirectoryW(folder.c_str());
}

// The global name that earlier versions took as the sign of a running server:
// any user can create it.
const wchar_t SquattedMutexName[] = L"Global\\TorvaneLicenseManagerRunning";

// The mutex name is held before the folder is opened; the writer must still create the status file
// and remove it at the stop.
TEST(StatusFile, AMutexThatSomeoneElseMadeDoesNotStopTheStatus) {
  // TRUE makes this thread the mutex's owner until the handle is closed at the end.
  HANDLE squatter = CreateMutexW(nullptr, TRUE, SquattedMutexName);
  const std::wstring folder = TempFolder();
  std::string problem;
  EXPECT_TRUE(OpenStatusFolder(folder, &problem)) << problem;
  StartStatusWriter();
  EXPECT_NE(ReadAll(folder + L"\\status"), "<none>");
  StopStatusWriter();
  EXPECT_EQ(ReadAll(folder + L"\\status"), "<none>") << "removed at the stop";
  CloseHandle(squatter);
  RemoveDirectoryW(folder.c_str());
}

// Atomic because the writer thread increments it while the test thread reads it.
std::atomic<int> Writes{0};
std::string LastWritten;
// Set with SetStatusWrite: counts each write and keeps the last text, without touching the disk.
bool CountWrite(const std::wstring&, const std::string& text) {
  LastWritten = text;
  ++Writes;
  return true;
}

TEST(StatusFile, AJoinStormCostsAFewWritesAndTheLastStateIsWritten) {
  // Starts from an empty table so the written status reflects only AdmittedCount.
  EmptyTable();
  const std::wstring folder = TempFolder();
  std::string problem;
  ASSERT_TRUE(OpenStatusFolder(folder, &problem)) << problem;
  SetStatusWrite(CountWrite);
  StartStatusWriter();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {  // a change every 10 ms for a second
    AdmittedCount.store(i + 1);
    MarkStatusChanged();
    Sleep(10);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Waits three intervals so a pending change has time to be written before the stop.
  Sleep(3 * StatusWriteIntervalMs);
  StopStatusWriter();
  SetStatusWrite(nullptr);
  AdmittedCount.store(0);
  RemoveDirectoryW(folder.c_str());
  // The first write at the start, then at most one per interval.
  EXPECT_LE(Writes.load(), 2 + static_cast<int>(seconds * 1000 / StatusWriteIntervalMs) + 1);
  // At least the first write and one carrying a later count.
  EXPECT_GE(Writes.load(), 2);
  // The last state written must contain the final count, 100.
  EXPECT_NE(LastWritten.find("100"), std::string::npos) << LastWritten;
}

// `--status` against the largest table the server can write, and a file
// larger than any it writes.
struct ReadCase {
  const char* title;
  // Builds the case's status text when the test runs.
  std::string (*text)();
  // The exit code PrintServerStatus must return for this text.
  int exitCode;
  bool printed;  // the text whole on standard output
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.title; }

// Twenty thousand records, each with a name one byte longer than StatusNameBytes made only of
// control bytes, so rendering must both cut and escape every name.
std::string HostileTable() {
  StatusSnapshot snapshot;
  for (int i = 0; i < 20000; ++i) {
    // Each record is the name, a NUL, the address and a NUL; i = 251 gives the address 10.1.1.1.
    snapshot.records += std::string(StatusNameBytes + 1, '\x01') + '\0' + "10.1." + std::to_string(i / 250) + "." +
                        std::to_string(i % 250) + '\0';
  }
  snapshot.admitted = 20000;
  return RenderStatusText(snapshot);
}
// One byte over MaxStatusTextBytes, which the reader must refuse.
std::string OverTheCap() { return std::string(static_cast<size_t>(MaxStatusTextBytes) + 1, 'x'); }

class StatusRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StatusRead, ShowsWhatTheServerCanWriteAndRefusesMore) {
  const std::wstring folder = TempFolder();
  std::string problem;
  ASSERT_TRUE(OpenStatusFolder(folder, &problem)) << problem;
  const std::string text = GetParam().text();
  // The text goes through ReplaceStatusFile, so the reader finds it as the server would leave it.
  ASSERT_TRUE(ReplaceStatusFile(folder, text));
  // Captures standard output so what --status prints can be compared byte for byte.
  testing::internal::CaptureStdout();
  const int exitCode = PrintServerStatus(folder);
  const std::string shown = testing::internal::GetCapturedStdout();
  StopStatusWriter();
  RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(exitCode, GetParam().exitCode);
  // A refused file prints nothing at all.
  EXPECT_EQ(shown.size(), GetParam().printed ? text.size() : 0u);
  EXPECT_TRUE(!GetParam().printed || shown == text) << "not the text as written";
}

// The largest table prints whole with code 0; the oversize file prints nothing and returns 4.
INSTANTIATE_TEST_SUITE_P(Cases, StatusRead,
                         ::testing::Values(ReadCase{"HostileTable", HostileTable, 0, true},
                                           ReadCase{"OverTheCap", OverTheCap, 4, false}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.title); });
// ---- A reader that shares no deletion, and --status's sign of a server.
std::vector<std::wstring> FreshNames(const std::wstring& folder) {
  // Lists the status.* names other than status itself, that is, the fresh files written when the
  // plain name could not be replaced.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\status.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The pattern takes the plain name too.
    if (std::wstring(found.cFileName) != L"status") names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Counts the recorded MSG_FAILURE events; rfind at position 0 works as a prefix test.
size_t FailureEvents() {
  return static_cast<size_t>(std::count_if(Reported.begin(), Reported.end(), [](const std::string& event) {
    return event.rfind(std::to_string(MSG_FAILURE & 0xFFFF) + "|", 0) == 0;
  }));
}

TEST(StatusFile, AReaderThatSharesNoDeleteFreezesNothingAndIsReportedOnce) {
  const std::wstring folder = TempFolder();
  Reported.clear();
  SetEventSink(RecordingSink);
  ASSERT_TRUE(ReplaceStatusFile(folder, "first\n"));
  // As any user may: read, sharing neither writing nor deletion.
  HANDLE holder = CreateFileW((folder + L"\\status").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const char* const whileHeld[] = {"second\n", "third\n", "fourth\n"};
  for (const char* text : whileHeld) {
    Sleep(20);  // the newest is told by its time
    EXPECT_TRUE(ReplaceStatusFile(folder, text)) << text;
    // The newest file found must be the one just written, under whatever fresh name was used.
    EXPECT_EQ(ReadAll(NewestStatusFile(folder)), text);
    // Each replace while the file is held removes the older fresh names, leaving exactly one.
    EXPECT_EQ(FreshNames(folder).size(), 1u) << "the older fresh names go";
  }
  EXPECT_EQ(FailureEvents(), 1u) << "one event, not one per write";
  CloseHandle(holder);
  Sleep(20);
  // Once the holder is closed, the next replace puts the text back under the plain name and clears
  // the fresh names.
  EXPECT_TRUE(ReplaceStatusFile(folder, "fifth\n"));
  EXPECT_EQ(ReadAll(folder + L"\\status"), "fifth\n");
  EXPECT_EQ(NewestStatusFile(folder), folder + L"\\status");
  EXPECT_TRUE(FreshNames(folder).empty()) << "nothing left beside once the replace works again";
  SetEventSink(ConsoleLineSink);
  RemoveStatusFiles(folder);
  RemoveDirectoryW(folder.c_str());
}

// Only a running status writer counts as a server; an old status file, a mutex of the old name, a
// leftover running file or a stopped writer all give code 3.
TEST(StatusReader, OnlyTheServersOwnSignSaysThatOneRuns) {
  enum Setup { Nothing, SquattedMutex, LeftRunningFile, Serving, Stopped };
  const struct {
    Setup setup;
    int code;
  } cases[] = {{Nothing, 3}, {SquattedMutex, 3}, {LeftRunningFile, 3}, {Serving, 0}, {Stopped, 3}};
  for (const auto& c : cases) {
    const std::wstring folder = TempFolder();
    ASSERT_TRUE(ReplaceStatusFile(folder, "an old table\n"));  // what a killed server leaves
    HANDLE squatter = nullptr;
    std::string problem;
    if (c.setup == SquattedMutex) squatter = CreateMutexW(nullptr, TRUE, SquattedMutexName);
    if (c.setup == LeftRunningFile) {
      // A file named running that no writer holds open.
      HANDLE left = CreateFileW((folder + L"\\running").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      CloseHandle(left);
    }
    if (c.setup == Serving || c.setup == Stopped) {
      ASSERT_TRUE(OpenStatusFolder(folder, &problem)) << problem;
      StartStatusWriter();
    }
    // Started and then stopped, so the writer's own sign is gone before the read.
    if (c.setup == Stopped) StopStatusWriter();
    std::string text;
    EXPECT_EQ(ReadServerStatus(folder, &text), c.code) << c.setup << ": " << text;
    const char* expected = c.code == 0 ? "Connected" : "No server is running";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The serving writer is stopped only after the read, and its text must say Connected.
    if (c.setup == Serving) StopStatusWriter();
    if (squatter) CloseHandle(squatter);
    DeleteFileW((folder + L"\\running").c_str());
    RemoveStatusFiles(folder);
    RemoveDirectoryW(folder.c_str());
  }
}

TEST(StatusReader, ControlBytesInTheFileComeOutEscaped) {
  const std::wstring folder = TempFolder();
  std::string problem;
  ASSERT_TRUE(OpenStatusFolder(folder, &problem)) << problem;  // a server runs; the file is written here
  // Valid UTF-8 passes unchanged; escape and control bytes, a lone 0xFF, DEL and a two-byte C1
  // control each become \xNN, the last one written with its code point, not its two bytes.
  const struct {
    std::string written;
    std::string shown;
  } cases[] = {
      {"B\xC3\xBCro 3  (10.0.0.7)\n", "B\xC3\xBCro 3  (10.0.0.7)\n"},
      {"\x1B]0;owned\x07\x1B[2J\n", "\\x1B]0;owned\\x07\\x1B[2J\n"},
      {"a\xFF\x7F\xC2\x9B" "b\n", "a\\xFF\\x7F\\x9Bb\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ReplaceStatusFile(folder, c.written));
    std::string text;
    EXPECT_EQ(ReadServerStatus(folder, &text), 0);
    EXPECT_EQ(text, c.shown);
  }
  StopStatusWriter();
  RemoveDirectoryW(folder.c_str());
}

// ---- The status folder that someone else made first.
std::wstring SecurityText(const std::wstring& path, SECURITY_INFORMATION what) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS)
    return L"<unreadable>";
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr);
  std::wstring result = text ? text : L"";
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

// Creates a folder with the security given as SDDL and frees the converted descriptor whether or
// not the folder was made.
bool MakeFolder(const std::wstring& path, const wchar_t* sddl) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &attributes.lpSecurityDescriptor,
                                                            nullptr))
    return false;
  const bool made = CreateDirectoryW(path.c_str(), &attributes) != FALSE;
  LocalFree(attributes.lpSecurityDescriptor);
  return made;
}

// What ProtectFolder asks for: the owner and the ACL, as SDDL.
std::wstring AskedOwner, AskedDacl;
// Set with SetSecuritySetter: turns the owner and DACL it is asked to set into SDDL strings and
// reports success without changing anything.
DWORD WINAPI RecordSecurity(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PSID, PACL dacl, PACL) {
  wchar_t* text = nullptr;
  AskedOwner = (what & OWNER_SECURITY_INFORMATION) && owner && ConvertSidToStringSidW(owner, &text) ? text : L"";
  LocalFree(text);
  text = nullptr;
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  // Carries the protected flag into the descriptor, so the DACL string shows it only when the call
  // asked for a protected DACL.
  if (what & PROTECTED_DACL_SECURITY_INFORMATION) SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // Left empty when the call did not ask to set a DACL.
  AskedDacl = (what & DACL_SECURITY_INFORMATION) &&
                      ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                                           DACL_SECURITY_INFORMATION, &text, nullptr)
                  ? text
                  : L"";
  LocalFree(text);
  return ERROR_SUCCESS;
}

TEST(StatusFolderProtection, AFolderMadeFirstIsTakenOverAndALinkIsRefused) {
  const std::wstring base = TempFolder();
  const std::wstring sddl = StatusFolderSddl(ServiceSidText(L"trvlicman"));
  const wchar_t userMade[] = L"O:WDD:(A;OICI;FA;;;WD)";  // owned by and open to everyone
  const std::wstring folder = base + L"\\made-first";
  ASSERT_TRUE(MakeFolder(folder, userMade));
  SetSecuritySetter(RecordSecurity);
  // ProtectFolder must ask for Administrators as the owner and for the folder's SDDL as a
  // protected DACL.
  EXPECT_EQ(ProtectFolder(folder, sddl), static_cast<DWORD>(ERROR_SUCCESS));
  SetSecuritySetter(nullptr);
  EXPECT_EQ(AskedOwner, L"S-1-5-32-544") << "Administrators, not whoever made it";
  PSECURITY_DESCRIPTOR expected = nullptr;
  wchar_t* expectedDacl = nullptr;  // as the system writes it back (FRFX as a number)
  // The expected DACL goes through the same parse and print, so both strings share the system's
  // format.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &expected, nullptr));
  ConvertSecurityDescriptorToStringSecurityDescriptorW(expected, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                       &expectedDacl, nullptr);
  EXPECT_EQ(AskedDacl, expectedDacl) << "replaced, inheriting nothing";
  LocalFree(expectedDacl);
  LocalFree(expected);
  const std::wstring notFolder = base + L"\\a-file";
  CloseHandle(CreateFileW(notFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // A plain file is refused with ERROR_DIRECTORY.
  EXPECT_EQ(ProtectFolder(notFolder, sddl), static_cast<DWORD>(ERROR_DIRECTORY));
  DeleteFileW(notFolder.c_str());

  // A link to another folder: neither its target's ACL nor its files are touched.
  const std::wstring target = base + L"\\target";
  ASSERT_TRUE(MakeFolder(target, userMade));
  const std::wstring targetAcl = SecurityText(target, DACL_SECURITY_INFORMATION);
  ASSERT_TRUE(ReplaceStatusFile(target, "not the server's\n"));
  const std::wstring link = base + L"\\link";
  // Making a directory link can need rights this process lacks, and IsLink must also see it as a
  // link; otherwise the link part is skipped.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) || !IsLink(link)) {
    GTEST_SKIP() << "this system makes no directory link here";
  }
  // A link is refused with ERROR_REPARSE_TAG_INVALID, and its target's ACL stays as it was.
  EXPECT_EQ(ProtectFolder(link, sddl), static_cast<DWORD>(ERROR_REPARSE_TAG_INVALID));
  EXPECT_EQ(SecurityText(target, DACL_SECURITY_INFORMATION), targetAcl);
  std::string problem;
  EXPECT_FALSE(OpenStatusFolder(link, &problem)) << "the server writes nothing through it";
  EXPECT_NE(problem.find("is a link"), std::string::npos) << problem;
  // Removing the status folder through the link must leave the target's status file in place.
  RemoveStatusFolder(link);
  EXPECT_EQ(ReadAll(target + L"\\status"), "not the server's\n") << "the uninstall deleted through the link";

  RemoveDirectoryW(link.c_str());
  RemoveStatusFiles(target);
  RemoveDirectoryW(target.c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(base.c_str());
}

// ---- A folder that someone else made before the install, with files planted in it.
std::map<std::wstring, std::wstring> AskedFor;  // name -> "owner dacl", each SetOwnerAndAcl call
// Records what each set-security call asks for, keyed by the last part of the handle's final path,
// so every folder and file taken over can be checked by name.
DWORD WINAPI RecordEach(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,
                        PACL dacl, PACL sacl) {
  RecordSecurity(handle, type, what, owner, group, dacl, sacl);
  wchar_t path[1024];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, 1024, FILE_NAME_NORMALIZED);
  // A length of 1024 or more means the buffer was too small, and 0 means failure; either way the
  // key is built from an empty path.
  const std::wstring full(path, length < 1024 ? length : 0);
  AskedFor[full.substr(full.rfind(L'\\') + 1)] = AskedOwner + L" " + AskedDacl;
  return ERROR_SUCCESS;
}

// Who made the folder, as its owner and ACL would say on Windows.
const wchar_t* MadeWith = L"";
// Set with SetSecurityGetter: parses MadeWith into the descriptor it returns; the owner and DACL
// pointers point into that descriptor, so they stay valid only until it is freed.
DWORD WINAPI MadeBy(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*, PACL* dacl, PACL*,
                    PSECURITY_DESCRIPTOR* descriptor) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(MadeWith, SDDL_REVISION_1, descriptor, nullptr))
    return GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  if (owner) GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
  if (dacl) GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
  return ERROR_SUCCESS;
}

// Creates or truncates the file and writes the text into it.
void WriteFileText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(ServiceFolderTakeOver, WhatWasPlantedIsSetAsideOrTakenOverAndNothingIsTrusted) {
  const std::wstring sid = ServiceSidText(L"trvlicman");
  const std::wstring administrators = L"S-1-5-32-544";
  // Text that must end up set aside as trvlicman.conf.found unless the folder is taken as an
  // earlier install's.
  const std::string planted = "web-listen = 0.0.0.0:55580\r\nweb-token-file = \\\\host\\share\\t\r\nhistory-days = 1\r\n";
  // An earlier install's folder: owned by Administrators, with the status folder's own ACL.
  const std::wstring earlierInstall = L"O:BA" + StatusFolderSddl(sid);
  // Only the last case counts as ours; a user's folder, one owned by everyone, and an
  // administrators' one whose inherited ACL grants Users access are all foreign.
  const struct {
    const wchar_t* madeWith;
    bool ours;
  } cases[] = {
      {L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", false},  // a user's
      {L"O:WDD:P(A;OICI;FA;;;WD)", false},
      // an administrator's, but with ProgramData's inherited ACL: users could add to it
      {L"O:BAD:AI(A;OICI;FA;;;BA)(A;OICIID;0x1201bf;;;BU)", false},
      {earlierInstall.c_str(), true},
  };
  for (const auto& c : cases) {
    const std::wstring folder = TempFolder() + L"\\found";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\history").c_str(), nullptr);
    WriteFileText(folder + L"\\trvlicman.conf", planted);
    WriteFileText(folder + L"\\trvlicman.conf.new", "web-listen = 0.0.0.0:1\r\n");
    WriteFileText(folder + L"\\history\\2026-01-01", "forged\n");
    WriteFileText(folder + L"\\token.txt", "0123456789abcdef0123\r\n");
    const std::wstring elsewhere = TempFolder() + L"\\elsewhere";
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    WriteFileText(elsewhere + L"\\keep", "not the server's\n");
    // A link is planted only in foreign folders, and only where this system can make one.
    const bool linked = !c.ours && CreateSymbolicLinkW((folder + L"\\link").c_str(), elsewhere.c_str(),
                                                       SYMBOLIC_LINK_FLAG_DIRECTORY) && IsLink(folder + L"\\link");
    AskedFor.clear();
    // Clears what is remembered of a taken-over folder, so each case starts fresh.
    ForgetServiceFolder();
    MadeWith = c.madeWith;
    SetSecurityGetter(MadeBy);
    SetSecuritySetter(RecordEach);
    std::vector<std::string> notes;
    EXPECT_EQ(TakeOverServiceFolder(folder, &notes), static_cast<DWORD>(ERROR_SUCCESS)) << WideToUtf8(c.madeWith);
    // Taken over once, the same folder is ours, whatever its owner reads as
    // (Wine keeps none): the setup's own settings stay for the next run.
    WriteFileText(folder + L"\\trvlicman.conf.mine", "history-days = 30\r\n");
    // With flags 0 the move fails when trvlicman.conf exists, so an earlier install's file stays
    // as planted, while a set-aside one is replaced by the new text.
    MoveFileExW((folder + L"\\trvlicman.conf.mine").c_str(), (folder + L"\\trvlicman.conf").c_str(), 0);
    std::vector<std::string> again;
    // A second take-over of the same folder must keep the new settings and add no notes.
    EXPECT_EQ(TakeOverServiceFolder(folder, &again), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ReadAll(folder + L"\\trvlicman.conf"), c.ours ? planted : "history-days = 30\r\n");
    EXPECT_TRUE(again.empty());
    ForgetServiceFolder();
    SetSecuritySetter(nullptr);
    SetSecurityGetter(nullptr);
    const std::string what = WideToUtf8(c.madeWith);
    // The folder itself always gets Administrators as the owner it asks for.
    EXPECT_EQ(AskedFor[L"found"].compare(0, administrators.size(), administrators), 0) << what;
    if (c.ours) {
      EXPECT_EQ(ReadAll(folder + L"\\trvlicman.conf"), planted) << what << ": an earlier install's settings stay";
      // When the folder is ours, only the folder itself has its security set.
      EXPECT_EQ(AskedFor.size(), 1u) << what << ": nobody else could add to it";
      EXPECT_TRUE(notes.empty()) << what;
    } else {
      EXPECT_EQ(ReadAll(folder + L"\\trvlicman.conf"), "history-days = 30\r\n") << what;
      EXPECT_EQ(ReadAll(folder + L"\\trvlicman.conf.found"), planted) << what << ": set aside";
      // The other planted settings file is removed, not set aside.
      EXPECT_FALSE(Exists(folder + L"\\trvlicman.conf.new")) << what;
      std::string said;
      for (const std::string& note : notes) said += note + "\n";
      EXPECT_NE(said.find("trvlicman.conf.found"), std::string::npos) << said;
      // Every child is Administrators' now; Users read the history, not the token or the settings.
      for (const wchar_t* name : {L"history", L"2026-01-01", L"token.txt", L"trvlicman.conf"}) {
        const std::wstring asked = AskedFor[name];
        EXPECT_EQ(asked.compare(0, administrators.size(), administrators), 0) << what << ": " << WideToUtf8(name);
        // ";BU)" ends an ACE for Users, so finding it means Users were granted some access.
        const bool usersRead = asked.find(L";BU)") != std::wstring::npos;
        EXPECT_EQ(usersRead, std::wstring(name) == L"history" || std::wstring(name) == L"2026-01-01")
            << what << ": " << WideToUtf8(name) << " " << WideToUtf8(asked);
      }
      if (linked) {
        EXPECT_FALSE(Exists(folder + L"\\link")) << what << ": a link goes as a link";
        EXPECT_EQ(ReadAll(elsewhere + L"\\keep"), "not the server's\n") << what;
        // No path inside the link's target reached RecordEach.
        EXPECT_EQ(AskedFor.count(L"keep"), 0u) << what << ": nothing taken over through a link";
      }
    }
    // Cleanup covers both outcomes; deleting a name that does not exist just fails.
    for (const wchar_t* name : {L"trvlicman.conf", L"trvlicman.conf.found", L"trvlicman.conf.new", L"token.txt",
                                L"history\\2026-01-01"})
      DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW((folder + L"\\link").c_str());
    RemoveDirectoryW((folder + L"\\history").c_str());
    RemoveDirectoryW(folder.c_str());
    DeleteFileW((elsewhere + L"\\keep").c_str());
    RemoveDirectoryW(elsewhere.c_str());
  }
  // TempFolder recreates the process's folder if needed and returns it, so this removes it once
  // the case folders are gone.
  RemoveDirectoryW(TempFolder().c_str());
}

// ---- --remove-data and a day file that another program holds open.
TEST(HistoryRemoval, AHeldFileIsTriedAgainThenNamedAsLeft) {
  // One file is held through the whole removal and one is released after 300 ms, so
  // RemoveHistoryFolder must keep retrying at least that long before it names a file as left.
  const struct {
    int releasedAfterMs;  // -1: held throughout
    bool stays;
  } cases[] = {{-1, true}, {300, false}};
  for (const auto& c : cases) {
    const std::wstring folder = TempFolder();
    CreateDirectoryW((folder + L"\\history").c_str(), nullptr);
    const std::wstring held = folder + L"\\history\\2026-01-02", free = folder + L"\\history\\2026-01-01";
    WriteFileText(free, "a\n");
    WriteFileText(held, "b\n");
    // Open without delete sharing, as a viewer or a backup tool may.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The handle is closed either by the thread after the delay or, when held throughout, after
    // the removal returns.
    std::thread release;
    if (c.releasedAfterMs >= 0)
      release = std::thread([&] {
        Sleep(static_cast<DWORD>(c.releasedAfterMs));
        CloseHandle(holder);
      });
    const std::vector<std::wstring> left = RemoveHistoryFolder(folder);
    if (release.joinable()) release.join();
    else CloseHandle(holder);
    // The unheld day file is deleted in both cases.
    EXPECT_FALSE(Exists(free));
    EXPECT_EQ(Exists(held), c.stays) << c.releasedAfterMs;
    // The list returned names exactly the held file, or nothing when it was released in time.
    EXPECT_EQ(left, c.stays ? std::vector<std::wstring>{held} : std::vector<std::wstring>{}) << c.releasedAfterMs;
    DeleteFileW(held.c_str());
    RemoveDirectoryW((folder + L"\\history").c_str());
    RemoveDirectoryW(folder.c_str());
  }
}

}  // namespace
