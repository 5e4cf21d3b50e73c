// MessageGate held for one scope: released however the copying under it ends
// (out of memory included), so that no failure can stall the sessions.
#pragma once

#include "net/session_protocol.h"

struct HeldGate {
  HeldGate() { TakeMessageGate(); }
  ~HeldGate() { ReleaseMessageGate(); }
  HeldGate(const HeldGate&) = delete;
  HeldGate& operator=(const HeldGate&) = delete;
};
