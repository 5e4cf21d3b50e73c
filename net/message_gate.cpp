#include <mutex>

#include "net/session_protocol.h"

namespace {
// A waiting thread sleeps until the holder leaves: thousands of sessions that
// wait at once (a site after a power cut) must not wake to look.
std::mutex Gate;
}  // namespace

void TakeMessageGate() { Gate.lock(); }

void ReleaseMessageGate() { Gate.unlock(); }
