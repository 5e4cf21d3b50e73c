// The session state machine over real sockets: each case is a script of what
// the workstations send and what comes back on the wire, and the table and
// count that the server holds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include <memory>
#include <string>
#include <vector>

#include "platform/sleep.h"
#include "workstation.h"

namespace {

enum class Do {
  Send,           // bytes as they go on the wire
  Expect,         // exactly this 1024-byte answer
  ExpectAdded,    // "ADDED~" + tag + "~" + (first id of the case + idOffset), encoded
  ServerCloses,   // the server ends the connection (no answer before it)
  SilenceCloses,  // the server ends it 29 to 32.5 s after the workstation last sent (or connected)
  ClientCloses,   // the workstation closes; wait until its entry is gone
};

struct Step {
  int ws;
  Do what;
  std::string bytes;  // Send, Expect; the tag for ExpectAdded
  int idOffset;
};

struct Entry {
  int ws;
  std::string name;
  int idOffset;
};

struct ProtocolCase {
  const char* title;
  int workstations;
  int32_t firstId;  // -1: go on from whatever NextSessionId holds
  std::vector<Step> steps;
  std::vector<Entry> table;  // this case's entries, in table order
  int admitted;              // admitted sessions of this case at the end
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.title; }

Step Send(int ws, const std::string& text) { return {ws, Do::Send, Encoded(text), 0}; }
Step Raw(int ws, const std::string& bytes) { return {ws, Do::Send, bytes, 0}; }
Step Answer(int ws, const std::string& frame) { return {ws, Do::Expect, frame, 0}; }
Step Added(int ws, const std::string& tag, int idOffset) { return {ws, Do::ExpectAdded, tag, idOffset}; }
Step Closes(int ws) { return {ws, Do::ServerCloses, "", 0}; }
Step SilenceCloses(int ws) { return {ws, Do::SilenceCloses, "", 0}; }
Step Leaves(int ws) { return {ws, Do::ClientCloses, "", 0}; }

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string Padded(const std::string& bytes) { return bytes + std::string(Frame - bytes.size(), '\0'); }

const std::string KeepAlive = Padded("\x5F");
const std::string WrongVersion =
    Padded(Bytes({0xEA, 0x4E, 0xF6, 0x76, 0xE6, 0x6A, 0xA6, 0x4E, 0xCE, 0x96, 0xF6, 0x76, 0x7E}));
// "ADDUSER~V2.00~PC1~" and the tag "T", as a workstation puts them on the wire.
const std::string JoinPc1OnWire = Padded(Bytes({0x82, 0x22, 0x22, 0xAA, 0xCA, 0xA2, 0x4A, 0x7E, 0x6A, 0x4C, 0x74,
                                                0x0C, 0x0C, 0x7E, 0x0A, 0xC2, 0x8C, 0x7E, 0x2A}));
const std::string ZeroFrame(Frame, '\0');

const std::string Join1 = JoinText("PC1", "T1");
const std::string Tag1006(1006, 'T');
const std::string Tag1009(1009, 'T');
// 1024 characters, not one of them zero: the frame has no terminator.
const std::string NoZeroJoin = "ADDUSER~V2.00~PC1~" + Tag1006;
const std::string LongestJoin = "ADDUSER~V2.00~~" + Tag1009;

std::vector<ProtocolCase> Cases() {
  return {
      {"Join", 1, -1, {Send(0, Join1), Added(0, "T1", 0)}, {{0, "PC1", 0}}, 1},
      {"JoinFromWireBytes", 1, -1, {Raw(0, JoinPc1OnWire), Added(0, "T", 0)}, {{0, "PC1", 0}}, 1},
      {"WrongVersion", 1, -1, {Send(0, "ADDUSER~V1.00~PC1~T1"), Answer(0, WrongVersion), Closes(0)}, {}, 0},
      {"VersionIsCaseSensitive", 1, -1, {Send(0, "ADDUSER~v2.00~PC1~T1"), Answer(0, WrongVersion), Closes(0)}, {}, 0},
      {"KeywordIsCaseSensitive", 1, -1, {Send(0, "ADDUSEr~V2.00~PC1~T1"), Closes(0)}, {}, 0},
      // The version is compared whole, not as a prefix or over its length.
      {"ShorterVersion", 1, -1, {Send(0, "ADDUSER~V2.0~PC1~T1"), Answer(0, WrongVersion), Closes(0)}, {}, 0},
      {"LongerVersion", 1, -1, {Send(0, "ADDUSER~V2.000~PC1~T1"), Answer(0, WrongVersion), Closes(0)}, {}, 0},
      {"EmptyVersion", 1, -1, {Send(0, "ADDUSER~~PC1~T1"), Answer(0, WrongVersion), Closes(0)}, {}, 0},
      {"ExitBeforeAdmission", 1, -1, {Send(0, "EXIT"), Closes(0)}, {}, 0},
      {"ExitAfterAdmission", 1, -1, {Send(0, Join1), Added(0, "T1", 0), Send(0, "EXIT"), Closes(0)}, {}, 0},
      {"ExitWithTrailingTilde", 1, -1, {Send(0, Join1), Added(0, "T1", 0), Send(0, "EXIT~"), Closes(0)}, {}, 0},
      {"ExitWithTrailingTildeBeforeAdmission", 1, -1, {Send(0, "EXIT~"), Closes(0)}, {}, 0},
      {"OtherCaseExitIsKeepAlive",
       1,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), Send(0, "exit"), Answer(0, KeepAlive), Send(0, "Exit"), Answer(0, KeepAlive)},
       {{0, "PC1", 0}},
       1},
      {"KeepAliveBeforeAdmissionDisconnects", 1, -1, {Send(0, "hello"), Closes(0)}, {}, 0},
      {"ZeroFrameWhileAdmitted", 1, -1, {Send(0, Join1), Added(0, "T1", 0), Raw(0, ZeroFrame), Answer(0, KeepAlive)},
       {{0, "PC1", 0}}, 1},
      {"ZeroFrameWhileWaiting", 1, -1, {Raw(0, ZeroFrame), Closes(0)}, {}, 0},
      {"JoinWithTrailingTildeHasFourFields", 1, -1, {Send(0, Join1 + "~"), Added(0, "T1", 0)}, {{0, "PC1", 0}}, 1},
      {"JoinWithFiveFields", 1, -1, {Send(0, Join1 + "~X"), Closes(0)}, {}, 0},
      {"JoinWithThreeFields", 1, -1, {Send(0, "ADDUSER~V2.00~PC1"), Closes(0)}, {}, 0},
      {"SecondJoinIsKeepAlive",
       1,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), Send(0, JoinText("PC2", "T2")), Answer(0, KeepAlive)},
       {{0, "PC1", 0}},
       1},
      {"WrongVersionAfterAdmissionIsKeepAlive",
       1,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), Send(0, "ADDUSER~V1.00~PC1~T1"), Answer(0, KeepAlive)},
       {{0, "PC1", 0}},
       1},
      {"EmptyName", 1, -1, {Send(0, "ADDUSER~V2.00~~T1"), Added(0, "T1", 0)}, {{0, "", 0}}, 1},
      {"SameNameTwice",
       2,
       -1,
       {Send(0, JoinText("WS", "A")), Added(0, "A", 0), Send(1, JoinText("WS", "B")), Added(1, "B", 1)},
       {{0, "WS", 0}, {1, "WS", 1}},
       2},
      {"IdsAreNotReused",
       2,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), Send(0, "EXIT"), Closes(0), Send(1, JoinText("PC2", "T2")),
        Added(1, "T2", 1)},
       {{1, "PC2", 1}},
       1},
      {"SplitJoinWhileWaiting", 1, -1, {Raw(0, Encoded(Join1).substr(0, 10)), Closes(0)}, {}, 0},
      {"SplitFrameWhileAdmitted",
       1,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), Raw(0, Encoded(JoinText("PC2", "T2")).substr(0, 10)), Answer(0, KeepAlive),
        Raw(0, Encoded(JoinText("PC2", "T2")).substr(10)), Answer(0, KeepAlive)},
       {{0, "PC1", 0}},
       1},
      {"PeerClosesAfterAdmission", 1, -1, {Send(0, Join1), Added(0, "T1", 0), Leaves(0)}, {}, 0},
      // Both fall silent together, so the case waits out the 30 s once; the
      // waiting one connected first and is closed first.
      {"SilenceEndsWaitingAndAdmittedSessions",
       2,
       -1,
       {Send(0, Join1), Added(0, "T1", 0), SilenceCloses(1), SilenceCloses(0)},
       {},
       0},
      {"NoZeroBlockIsTextOf1024Characters", 1, -1, {Raw(0, Encoded(NoZeroJoin)), Added(0, Tag1006, 0)},
       {{0, "PC1", 0}}, 1},
      {"NoZeroBlockWhileAdmitted", 1, -1,
       {Send(0, Join1), Added(0, "T1", 0), Raw(0, std::string(Frame, '\x55')), Answer(0, KeepAlive)},
       {{0, "PC1", 0}}, 1},
      // "ADDED~" + 1009 + "~" + 10 digits = 1026 characters: refused whole,
      // the next join gets the id that the refused one did not use.
      {"OversizedAnswerRefusesJoin",
       2,
       1000000000,
       {Raw(0, Encoded(LongestJoin)), Closes(0), Send(1, JoinText("PC2", "T2")), Added(1, "T2", 0)},
       {{1, "PC2", 0}},
       1},
      // 6 + 1009 + 1 + 8 digits = 1024 characters: fills the frame, but leaves
      // no room for the terminator.
      {"AnswerOneByteTooLongRefusesJoin",
       2,
       10000000,
       {Raw(0, Encoded(LongestJoin)), Closes(0), Send(1, JoinText("PC2", "T2")), Added(1, "T2", 0)},
       {{1, "PC2", 0}},
       1},
      // 6 + 1009 + 1 + 7 digits = 1023 characters: fits with its terminator.
      {"LongestAnswerThatFits", 1, 1000000, {Raw(0, Encoded(LongestJoin)), Added(0, Tag1009, 0)}, {{0, "", 0}}, 1},
  };
}

class SessionProtocol : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(SessionProtocol, AnswersAndTable) {
  const ProtocolCase& c = GetParam();
  const unsigned short port = TestListenerPort();
  ASSERT_NE(port, 0);
  if (c.firstId >= 0) {
    TakeMessageGate();
    NextSessionId = c.firstId;
    ReleaseMessageGate();
  }
  const ServerState before = ReadServerState();
  const int32_t firstId = before.nextId;

  std::vector<std::unique_ptr<Workstation>> ws;
  std::vector<std::chrono::steady_clock::time_point> lastSent;
  for (int i = 0; i < c.workstations; ++i) {
    ws.emplace_back(new Workstation(port));
    ASSERT_TRUE(ws.back()->Connected());
    lastSent.push_back(std::chrono::steady_clock::now());
  }
  std::vector<bool> ended(static_cast<size_t>(c.workstations), false);
  int admissions = 0;

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    Workstation& w = *ws[static_cast<size_t>(step.ws)];
    SCOPED_TRACE("step " + std::to_string(i) + ", workstation " + std::to_string(step.ws));
    switch (step.what) {
      case Do::Send:
        ASSERT_TRUE(w.Send(step.bytes));
        lastSent[static_cast<size_t>(step.ws)] = std::chrono::steady_clock::now();
        break;
      case Do::Expect: {
        std::string frame = w.ReadFrame();
        ASSERT_EQ(frame.size(), static_cast<size_t>(Frame));
        EXPECT_EQ(Hex(frame), Hex(step.bytes));
        break;
      }
      case Do::ExpectAdded: {
        std::string frame = w.ReadFrame();
        ASSERT_EQ(frame.size(), static_cast<size_t>(Frame));
        EXPECT_EQ(Hex(frame), Hex(Encoded("ADDED~" + step.bytes + "~" + std::to_string(firstId + step.idOffset))));
        ++admissions;
        break;
      }
      case Do::ServerCloses:
        EXPECT_TRUE(w.ServerClosed());
        ended[static_cast<size_t>(step.ws)] = true;
        break;
      case Do::SilenceCloses: {
        EXPECT_TRUE(w.ServerClosed());
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - lastSent[static_cast<size_t>(step.ws)]);
        EXPECT_GE(silent.count(), 29000) << "closed too soon";
        // Linux runs a 30 s socket time-out on its coarse timer wheel, which
        // rounds it up by as much as 2 s (512 ticks at 250 Hz).
        EXPECT_LE(silent.count(), 32500) << "closed too late";
        ended[static_cast<size_t>(step.ws)] = true;
        break;
      }
      case Do::ClientCloses: {
        const unsigned short gone = w.LocalPort();
        w.Close();
        ended[static_cast<size_t>(step.ws)] = true;
        for (;;) {  // the session notices at its next receive
          ServerState now = ReadServerState();
          bool listed = false;
          for (const TableEntry& e : now.table) listed = listed || e.port == gone;
          if (!listed) break;
          Sleep(10);
        }
        break;
      }
    }
  }

  const ServerState after = ReadServerState();
  std::vector<TableEntry> mine;
  for (const TableEntry& e : after.table) {
    for (const auto& w : ws) {
      if (e.port == w->LocalPort()) mine.push_back(e);
    }
  }
  ASSERT_EQ(mine.size(), c.table.size());
  for (size_t i = 0; i < c.table.size(); ++i) {
    EXPECT_EQ(mine[i].name, c.table[i].name) << "entry " << i;
    EXPECT_EQ(mine[i].address, "127.0.0.1") << "entry " << i;
    EXPECT_EQ(mine[i].id, firstId + c.table[i].idOffset) << "entry " << i;
    EXPECT_EQ(mine[i].port, ws[static_cast<size_t>(c.table[i].ws)]->LocalPort()) << "entry " << i;
  }
  EXPECT_EQ(after.table.size(), before.table.size() + c.table.size());
  EXPECT_EQ(after.admitted, before.admitted + c.admitted);
  EXPECT_EQ(after.nextId, firstId + admissions);

  // The sessions still open are alive, and leave cleanly.
  for (size_t i = 0; i < ws.size(); ++i) {
    if (ended[i]) continue;
    bool listed = false;
    for (const TableEntry& e : mine) listed = listed || e.port == ws[i]->LocalPort();
    if (!listed) continue;
    SCOPED_TRACE("leaving, workstation " + std::to_string(i));
    ASSERT_TRUE(ws[i]->Send(Encoded("still there")));
    EXPECT_EQ(Hex(ws[i]->ReadFrame()), Hex(KeepAlive));
    ASSERT_TRUE(ws[i]->Send(Encoded("EXIT")));
    EXPECT_TRUE(ws[i]->ServerClosed());
  }
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionProtocol, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.title); });

}  // namespace
