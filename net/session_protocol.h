// The session protocol: one thread per connection, 1024-byte bit-reversed
// frames, serialised by MessageGate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/session_record.h"

const int FrameSize = 1024;
const unsigned long SessionReceiveTimeoutMs = 30000;
const unsigned long SessionSendTimeoutMs = 5000;

extern std::atomic<int32_t> AdmittedCount;
extern int32_t NextSessionId;  // changed only under MessageGate

void TakeMessageGate();
void ReleaseMessageGate();

// Reverses the bit order of each byte; the same call encodes and decodes.
void ReverseBits(unsigned char* out, size_t length, const unsigned char* in);

// Thread entry: takes over a heap SessionRecord (deleted by the thread) and
// serves its connection until it ends; closes the socket before returning.
void SessionThread(void* record);
