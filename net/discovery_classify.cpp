#include <cstring>

#include "foundation/clsString.h"
#include "net/discovery.h"
#include "net/discovery_texts.h"

DiscoveryAnswer ClassifyDiscovery(const char* text, const char* serverToken) {
  clsString received(text);
  clsArray<clsString> fields;
  received.Split(DiscoverySeparator, fields);

  const int32_t count = fields.Count();
  if (count != 2 && count != 3) return DiscoveryAnswer::None;
  if (!fields.Item(0)->Equals(DiscoveryKeyword) || !fields.Item(1)->Equals(ProtocolVersion)) {
    return DiscoveryAnswer::None;
  }
  if (count == 2) return DiscoveryAnswer::ServerReady;
  // Our own probe carries our token: stay silent for it.
  return fields.Item(2)->Equals(serverToken) ? DiscoveryAnswer::None : DiscoveryAnswer::ServerAlreadyStarted;
}

DiscoveryReceive JudgeDiscoveryReceive(int received, bool tooLong, int errorCode) {
  // An oversized datagram or a stale "port unreachable" is no fault of ours:
  // showing a box for it would stop discovery until somebody clicks it.
  if (tooLong) return DiscoveryReceive::DropSilently;
  if (received >= 0) return DiscoveryReceive::Classify;
  if (IsStaleUnreachableError(errorCode)) return DiscoveryReceive::DropSilently;
  return DiscoveryReceive::ShowError;
}
