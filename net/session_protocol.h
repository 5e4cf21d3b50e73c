// The session protocol: one thread per connection, 1024-byte bit-reversed
// frames; the handling of messages is serialised by MessageGate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/clsString.h"
#include "net/session_record.h"
#include "table/admitted_count.h"

const int FrameSize = 1024;
const unsigned long SessionReceiveTimeoutMs = 30000;
// A workstation that waits for each answer never has more than one answer
// outstanding; a send blocks only when a peer has left dozens unread. Answers
// go out after the gate is released, so such a peer holds up only its own
// session, which ends when this runs out.
const unsigned long SessionSendTimeoutMs = 1000;

extern int32_t NextSessionId;  // changed only under MessageGate

// MessageGate: one holder at a time; waiters block (no polling), in no
// promised order. Released by the thread that took it.
void TakeMessageGate();
void ReleaseMessageGate();

// Reverses the bit order of each byte; the same call encodes and decodes.
void ReverseBits(unsigned char* out, size_t length, const unsigned char* in);

// What a session does with one decoded message, given its fields.
enum class SessionAction {
  Admit,         // join request of the right version from a waiting session
  WrongVersion,  // join request of another version: answer, then close
  KeepAlive,     // admitted session, anything but exit: answer "_"
  Exit,          // "EXIT": leave without an answer
  Disconnect     // waiting session, anything else: close without an answer
};
SessionAction ClassifySessionMessage(const clsArray<clsString>& fields, bool admitted);
// A received frame decoded into work (FrameSize + 1 bytes, the last one
// zero), its text, its fields split at '~', and what the session does with it.
SessionAction ReadSessionMessage(const unsigned char* received, unsigned char* work, clsString* message,
                                 clsArray<clsString>* fields, bool admitted);

// Thread entry: takes over a heap SessionRecord (deleted by the thread) and
// serves its connection until it ends; closes the socket before returning.
void SessionThread(void* record);

// Ends every admitted session (each leaves as ServerStandsBy): a server that
// stands by again after a take-over serves nobody it admitted meanwhile.
void EndAdmittedSessions();
