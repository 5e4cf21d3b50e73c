#include "net/session_protocol.h"

#include <cstring>
#include <new>
#include <set>

#include "net/session_events.h"
#include "platform/decimal.h"
#include "platform/sockets.h"
#include "table/connected_systems.h"

int32_t NextSessionId = 0;

namespace {
#ifdef MSG_NOSIGNAL
const int SendFlags = MSG_NOSIGNAL;  // a vanished workstation must not raise SIGPIPE
#else
const int SendFlags = 0;
#endif

const char AddedAnswer[] = "ADDED~";
const char WrongVersionAnswer[] = "WrongVersion~";
const char KeepAliveAnswer[] = "_";

struct Session {
  SessionRecord record;
  unsigned char received[FrameSize];
  // One byte more than a frame and never written: a received block without a
  // zero byte decodes to a text of all its 1024 characters, and nothing reads
  // past the frame.
  unsigned char work[FrameSize + 1];
  char number[20];
  clsString message;
  clsArray<clsString> fields;
};

// A send that fails, falls short or runs into the send bound ends the
// session. Sends happen without the gate, so a workstation that stops reading
// holds up only its own session.
bool SendFrame(const Session& session, const unsigned char* frame) {
  return send(session.record.socket, reinterpret_cast<const char*>(frame), FrameSize, SendFlags) == FrameSize;
}

void WriteAnswer(Session& session, const char* text) {
  std::memset(session.received, 0, sizeof session.received);
  std::memcpy(session.received, text, std::strlen(text));
}

// What is left to do with a message once the gate is released.
struct Outcome {
  const unsigned char* answer;  // the session's own frame to send, or null
  bool goOn;                    // the session stays when the answer went out
  SessionEnd why;               // why it ends otherwise
};

Outcome Answer(const unsigned char* frame) { return {frame, true, SessionEnd::AnswerNotSent}; }
Outcome AnswerAndEnd(const unsigned char* frame) { return {frame, false, SessionEnd::AnswerNotSent}; }
Outcome End(SessionEnd why) { return {nullptr, false, why}; }

Outcome AnswerKeepAlive(Session& session) {
  WriteAnswer(session, KeepAliveAnswer);
  return Answer(session.received);  // the one answer sent plain
}

Outcome AnswerWrongVersion(Session& session) {
  WriteAnswer(session, WrongVersionAnswer);
  ReverseBits(session.work, FrameSize, session.received);
  return AnswerAndEnd(session.work);
}

int32_t FollowingId(int32_t id) {
  // Wraps instead of overflowing after 2^31 admissions.
  return static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
}

Outcome Admit(Session& session) {
  const clsString* name = session.fields.Item(2);
  std::memset(session.number, 0, sizeof session.number);
  DecimalText(NextSessionId, session.number, sizeof session.number);
  clsString answer(AddedAnswer);
  answer.Append(*session.fields.Item(3)).Append("~").Append(session.number);

  // The answer and its terminator must fit one frame. A join whose answer
  // would not is refused before anything changes: no id, no count, no entry.
  if (answer.Length() > FrameSize - 1) return End(SessionEnd::AnswerNotSent);

  AdmittedCount.fetch_add(1);
  session.record.sessionId = NextSessionId;
  NextSessionId = FollowingId(NextSessionId);
  session.record.admitted = 1;
  size_t nameLength = static_cast<size_t>(name->Length());
  if (nameLength > sizeof session.record.name - 1) nameLength = sizeof session.record.name - 1;
  std::memcpy(session.record.name, name->Text(), nameLength);
  session.record.name[nameLength] = '\0';
  AddConnectedSystem(session.record);
  ReportSessionJoined(session.record, AdmittedCount.load());

  WriteAnswer(session, answer.Text());
  ReverseBits(session.work, FrameSize, session.received);
  return Answer(session.work);
}

// Ends the session; the caller holds the gate, which this releases.
void Leave(Session& session, SessionEnd why) {
  if (session.record.admitted) {
    // The count drops before the refresh so that the panes it updates show
    // the new count, not the one before the removal.
    AdmittedCount.fetch_sub(1);
    RemoveConnectedSystem(session.record.sessionId);
    ReportSessionEnded(session.record, why, AdmittedCount.load());
  }
  closesocket(session.record.socket);
  ReleaseMessageGate();
}

// Decodes a received message and does under the gate what it changes; the
// answer it leaves is sent after the release. Only an admitted session's end
// is reported: here by its exit message or by an answer that did not go out.
Outcome Handle(Session& session) {
  switch (ReadSessionMessage(session.received, session.work, &session.message, &session.fields,
                             session.record.admitted != 0)) {
    case SessionAction::Admit:
      return Admit(session);
    case SessionAction::WrongVersion:
      ReportJoinRefusedForVersion(session.record);
      return AnswerWrongVersion(session);
    case SessionAction::KeepAlive:
      ReportSessionMessage(session.record);
      return AnswerKeepAlive(session);
    case SessionAction::Exit:
      return End(SessionEnd::ExitMessage);
    case SessionAction::Disconnect:
      return End(SessionEnd::AnswerNotSent);
  }
  return End(SessionEnd::AnswerNotSent);
}

// The sessions that EndAdmittedSessions woke, until each has left.
// Changed only under MessageGate; never destroyed, since session threads are
// not joined and may still end while the process exits.
std::set<int32_t>& EndedByServer = *new std::set<int32_t>();

SessionEnd ReceiveEnd(const Session& session, int received, int error) {
  if (session.record.admitted && EndedByServer.erase(session.record.sessionId) != 0) return SessionEnd::ServerStandsBy;
  return FailedReceiveEnd(received, error);
}

void Serve(Session& session) {
  SetReceiveTimeout(session.record.socket, SessionReceiveTimeoutMs);
  SetSendTimeout(session.record.socket, SessionSendTimeoutMs);
  for (;;) {
    std::memset(session.received, 0, sizeof session.received);
    std::memset(session.work, 0, sizeof session.work);
    // Whatever one receive returns is one message; nothing is gathered.
    const int received = recv(session.record.socket, reinterpret_cast<char*>(session.received), FrameSize, 0);
    const int receiveError = received < 0 ? LastSocketError() : 0;
    TakeMessageGate();
    if (received <= 0) {
      Leave(session, ReceiveEnd(session, received, receiveError));
      return;
    }
    Outcome next = End(SessionEnd::AnswerNotSent);
    try {
      next = Handle(session);
    } catch (const std::bad_alloc&) {
      // Out of memory (thousands of sessions in a 32-bit process) ends this
      // session only, not the server with every other session in it.
      next = End(SessionEnd::OutOfMemory);
    }
    if (!next.answer) {
      Leave(session, next.why);
      return;
    }
    ReleaseMessageGate();
    const bool sent = SendFrame(session, next.answer);
    if (sent && next.goOn) continue;
    TakeMessageGate();  // to take an admitted session's entry away
    Leave(session, next.why);
    return;
  }
}
}  // namespace

void SessionThread(void* argument) {
  SessionRecord* handed = static_cast<SessionRecord*>(argument);
  Session* session = nullptr;
  try {
    session = new Session();
  } catch (const std::bad_alloc&) {
    // No memory to serve it: the connection is closed, the others go on.
    closesocket(handed->socket);
    delete handed;
    ReportConnectionNotServed(NotServed::SessionNotStarted);
    return;
  }
  session->record = *handed;
  delete handed;
  Serve(*session);
  delete session;
}

void EndAdmittedSessions() {
  TakeMessageGate();
  for (int32_t i = 0; i < ConnectedSystemsTable.count; ++i) {
    const SessionRecord& record = ConnectedSystemsTable.records[i];
    try {
      EndedByServer.insert(record.sessionId);
    } catch (...) {
      // Without memory it leaves as closed, and leaves all the same.
    }
    // Its thread closes it, and only under the gate: the number is still its.
#ifdef _WIN32
    shutdown(record.socket, SD_BOTH);
#else
    shutdown(record.socket, SHUT_RDWR);
#endif
  }
  ReleaseMessageGate();
}
