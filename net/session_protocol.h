// The session protocol: one thread per connection, 1024-byte bit-reversed
// frames, serialised by MessageGate.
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
// outstanding; a send blocks only when a peer has left dozens unread. The gate
// is held while sending, so such a peer holds up the others for at most this.
const unsigned long SessionSendTimeoutMs = 1000;

extern std::atomic<uint8_t> MessageGate;  // 0 free, 1 taken
extern int32_t NextSessionId;             // changed only under MessageGate

// Polls every 10 ms until the gate is free, then takes it (one test-and-set).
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

// Thread entry: takes over a heap SessionRecord (deleted by the thread) and
// serves its connection until it ends; closes the socket before returning.
void SessionThread(void* record);
