// One connected workstation: a plain fixed-size record, copied by value.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

struct SessionRecord {
  char name[1025];         // empty until admission, then the workstation name
  char addressText[20];    // the peer's dotted IPv4 address
  uint8_t admitted;        // 0 or 1
  int32_t sessionId;
  SOCKET socket;
  sockaddr_in peerAddress;
};
