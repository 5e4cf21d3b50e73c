#include "net/session_protocol.h"
#include "platform/sleep.h"

std::atomic<uint8_t> MessageGate{0};

void TakeMessageGate() {
  while (MessageGate.exchange(1, std::memory_order_acquire) != 0) Sleep(10);
}

void ReleaseMessageGate() { MessageGate.store(0, std::memory_order_release); }
