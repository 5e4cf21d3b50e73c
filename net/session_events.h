// Where a front end plugs into the sessions. The headless server plugs in its
// log and its status file; the Windows program plugs in nothing, and then
// every report below does nothing.
#pragma once

#include <cstdint>

#include "net/session_record.h"

enum class SessionEnd {
  ExitMessage,       // the workstation said "EXIT"
  ConnectionClosed,  // closed or reset by the workstation or the network
  Silence,           // nothing received within the receive time-out
  AnswerNotSent,     // an answer could not be sent whole
  OutOfMemory,       // no memory to handle its message
  ServerStandsBy     // ended by the server, which stands by for another one
};

// Why a connection was not served at all; the workstation sees nothing.
enum class NotServed {
  AcceptOutOfResources,  // accept failed: no descriptors, buffers or memory
  SessionNotStarted      // its session thread, or the memory for it, could not start
};

// Each member may be null. The session events are called on a session thread
// that holds MessageGate, after the table and AdmittedCount have changed;
// connected is AdmittedCount then.
struct SessionEvents {
  void (*joined)(const SessionRecord& record, int32_t connected);
  void (*ended)(const SessionRecord& record, SessionEnd why, int32_t connected);
  void (*refusedForVersion)(const SessionRecord& record);  // not admitted: address only
  // On the accept thread or a session thread, without MessageGate; as often
  // as it happens (up to ten times a second while resources lack).
  void (*notServed)(NotServed why);
};

// Set once, before the network service starts.
void PlugInSessionEvents(const SessionEvents& events);

// The session code's side.
void ReportSessionJoined(const SessionRecord& record, int32_t connected);
void ReportSessionEnded(const SessionRecord& record, SessionEnd why, int32_t connected);
void ReportJoinRefusedForVersion(const SessionRecord& record);
void ReportConnectionNotServed(NotServed why);

// Each message of an admitted session but its exit, on its session thread
// under MessageGate, before the answer: the time of a session's last message.
// Plugged in once, before the network service starts.
void PlugInSessionMessage(void (*report)(const SessionRecord& record));
void ReportSessionMessage(const SessionRecord& record);

// The accept thread ended because the listening socket itself failed (error:
// the socket layer's code): no workstation can join any more. Plugged in
// once, before the network service starts; called on the accept thread.
void PlugInListenerEnded(void (*report)(int error));
void ReportListenerEnded(int error);

// Why a receive that returned `received` (0 or less) ends the session; error
// is the socket layer's last error, taken right after the receive.
SessionEnd FailedReceiveEnd(int received, int error);
