// A workstation-side UDP socket for tests: sends one datagram and waits for
// one answer.
#pragma once

#include <cstring>
#include <string>

#include "platform/sockets.h"

// What Ask returns: received stays false, and bytes and sourcePort stay empty, when recvfrom
// returned a negative result.
struct UdpAnswer {
  bool received = false;
  std::string bytes;
  unsigned short sourcePort = 0;
};

class UdpClient {
 public:
  UdpClient() {
    WSADATA data;
    // WSAStartup here is paired with WSACleanup in the destructor.
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Broadcast is enabled, so Ask may be sent to a broadcast address.
    SetSocketBroadcast(socket_);
  }
  ~UdpClient() {
    closesocket(socket_);
    WSACleanup();
  }
  // Copies are deleted, because two copies would close the same socket and call WSACleanup twice.
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  UdpAnswer Ask(const std::string& datagram, const char* address, unsigned long waitMs) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    // Every datagram goes to port 55555.
    to.sin_port = htons(55555);
    to.sin_addr.s_addr = inet_addr(address);
    sendto(socket_, datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    SetReceiveTimeout(socket_, waitMs);
    char buffer[2048];
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLength = sizeof from;
    // One datagram of at most 2048 bytes is read; a negative result leaves answer.received false.
    int received = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    UdpAnswer answer;
    if (received >= 0) {
      answer.received = true;
      answer.bytes.assign(buffer, static_cast<size_t>(received));
      answer.sourcePort = ntohs(from.sin_port);
    }
    return answer;
  }

 private:
  SOCKET socket_;
};
