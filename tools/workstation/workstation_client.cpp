/*
 * Carries out the workstation side of the protocol over sockets: starting and stopping the socket
 * library, host resolution, UDP discovery, a connect with a timeout, and framed request and answer
 * exchanges on a TCP connection. Each wait is bounded by a steady_clock deadline through
 * WaitReadable or WaitConnected. ExchangeMessage pairs SendMessageFrame with ReceiveAnswerFrame
 * and parses only complete frames. WaitForServerClose reuses the receive path to see whether the
 * server ends the connection.
 */
#include "tools/workstation/workstation_client.h"

#include <chrono>
#include <cstring>

#include "net/discovery_texts.h"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, so callers can use the value both as a select timeout
// and as a loop exit test.
unsigned long MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<unsigned long>(left) : 0;
}

// Both codes count as a retry, so ReceiveAnswerFrame waits again within its deadline instead of
// failing.
bool WouldBlock(int error) {
#ifdef _WIN32
  return error == WSAEWOULDBLOCK || error == WSAETIMEDOUT;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

}  // namespace

// Must succeed before any other socket call here; main pairs it with StopWorkstationSockets.
bool StartWorkstationSockets() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopWorkstationSockets() { WSACleanup(); }

bool ResolveServerHost(const char* host, sockaddr_in* address, std::string* problem) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(WorkstationServerPort);
  // A numeric IPv4 address is taken as it is, without a name lookup.
  if (inet_pton(AF_INET, host, &address->sin_addr) == 1) return true;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    *problem = std::string("cannot find the address of \"") + host + "\" (unknown host name)";
    return false;
  }
  // Only the first IPv4 result is used. The port stays WorkstationServerPort because no service
  // name was passed to getaddrinfo.
  address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, const_cast<in_addr*>(&address.sin_addr), text, sizeof text);
  return text;
}

std::string DiscoveryRequestText() {
  return std::string(DiscoveryKeyword) + DiscoverySeparator + ProtocolVersion;
}

DiscoveryResult DiscoverServers(const sockaddr_in* target, unsigned long waitMs) {
  DiscoveryResult result;
  SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (probe == INVALID_SOCKET) {
    result.sendError = LastSocketError();
    return result;
  }
  DisableUdpConnectionReset(probe);
  sockaddr_in destination;
  if (target) {
    destination = *target;
  } else {
    std::memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    SetSocketBroadcast(probe);
  }
  // The port is set even for a given target, so any port the caller put in target is replaced.
  destination.sin_port = htons(WorkstationServerPort);
  const std::string request = DiscoveryRequestText();

  // nextSend starts at now, so the first request goes out at once. After that it is resent each
  // second until the deadline; for example, 3000 ms gives sends at 0, 1 and 2 s.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  Clock::time_point nextSend = Clock::now();
  for (;;) {
    // A datagram may be lost; asking again once a second costs nothing.
    if (Clock::now() >= nextSend && Clock::now() < deadline) {
      int sent = sendto(probe, request.data(), static_cast<int>(request.size()), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
      if (sent == static_cast<int>(request.size())) {
        result.sent = true;
      } else if (!result.sent) {
        result.sendError = LastSocketError();
      }
      nextSend += std::chrono::seconds(1);
    }
    unsigned long left = MillisecondsLeft(deadline);
    if (left == 0) break;
    unsigned long untilSend = MillisecondsLeft(nextSend);
    // Waits until the next send or the deadline, whichever comes first. A timeout just loops back,
    // either to resend or to leave.
    if (WaitReadable(probe, untilSend < left ? untilSend : left) != WaitResult::Ready) continue;

    char buffer[1025];
    sockaddr_in from;
    bool tooLong = false;
    // At most 1024 bytes are read into the 1025-byte buffer, so the terminating zero always fits.
    int received = ReceiveDatagram(probe, buffer, 1024, &from, &tooLong);
    if (received < 0) continue;
    buffer[received] = '\0';
    const std::string sender = AddressText(from);
    if (std::strcmp(buffer, ServerReadyAnswer) == 0) {
      bool known = false;
      // Answers to the resends come from the same sender and are listed once; otherAnswers keeps
      // every reply.
      for (const std::string& server : result.servers) known = known || server == sender;
      if (!known) result.servers.push_back(sender);
    } else {
      result.otherAnswers.push_back(sender + ": " + buffer);
    }
  }
  closesocket(probe);
  return result;
}

// Connects in non-blocking mode so the attempt can be cut off after timeoutMs, then restores
// blocking mode for the exchanges that follow.
ConnectResult ConnectToServer(const sockaddr_in& server, unsigned long timeoutMs) {
  ConnectResult result;
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) {
    result.error = LastSocketError();
    return result;
  }
  SetSocketNonBlocking(connection, true);
  int error = 0;
  if (connect(connection, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    error = LastSocketError();
    if (IsConnectPending(error)) {
      switch (WaitConnected(connection, timeoutMs)) {
        case WaitResult::Ready: error = PendingConnectError(connection); break;
        // -1 marks this function's own timeout, which has no socket error; it is reported as
        // TimedOut with error 0.
        case WaitResult::TimedOut: error = -1; break;
        case WaitResult::Failed: error = LastSocketError(); break;
      }
    }
  }
  if (error != 0) {
    closesocket(connection);
    result.error = error == -1 ? 0 : error;
    result.failure = error == -1 ? ConnectFailure::TimedOut : ClassifyConnectError(error);
    return result;
  }
  SetSocketNonBlocking(connection, false);
  result.connected = true;
  result.socket = connection;
  return result;
}

bool SendMessageFrame(SOCKET socket, const char* text) {
  unsigned char frame[WorkstationFrameSize];
  if (!EncodeMessageFrame(text, frame)) return false;
  int done = 0;
  // send may accept only part of the frame, so the loop continues until all 1024 bytes are out. A
  // result of zero or less ends it as a failure.
  while (done < WorkstationFrameSize) {
    int sent = send(socket, reinterpret_cast<const char*>(frame) + done, WorkstationFrameSize - done, 0);
    if (sent <= 0) return false;
    done += sent;
  }
  return true;
}

// Gathers exactly one frame, possibly from several recv calls, under one overall deadline. A recv
// result of 0 means the peer closed the connection.
ReceiveOutcome ReceiveAnswerFrame(SOCKET socket, unsigned char frame[WorkstationFrameSize],
                                  unsigned long timeoutMs, int* error) {
  *error = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int gathered = 0;
  while (gathered < WorkstationFrameSize) {
    switch (WaitReadable(socket, MillisecondsLeft(deadline))) {
      case WaitResult::Ready: break;
      case WaitResult::TimedOut: return ReceiveOutcome::TimedOut;
      case WaitResult::Failed: *error = LastSocketError(); return ReceiveOutcome::Failed;
    }
    int received = recv(socket, reinterpret_cast<char*>(frame) + gathered, WorkstationFrameSize - gathered, 0);
    if (received == 0) return ReceiveOutcome::Closed;
    if (received < 0) {
      int code = LastSocketError();
      if (WouldBlock(code)) continue;
      *error = code;
      return ReceiveOutcome::Failed;
    }
    gathered += received;
  }
  return ReceiveOutcome::Frame;
}

Exchange ExchangeMessage(SOCKET socket, const char* text, unsigned long timeoutMs) {
  Exchange exchange;
  if (!SendMessageFrame(socket, text)) {
    exchange.outcome = ReceiveOutcome::Failed;
    exchange.error = LastSocketError();
    return exchange;
  }
  unsigned char frame[WorkstationFrameSize];
  exchange.outcome = ReceiveAnswerFrame(socket, frame, timeoutMs, &exchange.error);
  // The answer is parsed only when a whole frame arrived. Otherwise it keeps its default value,
  // and the outcome tells why.
  if (exchange.outcome == ReceiveOutcome::Frame) exchange.answer = ParseAnswerFrame(frame);
  return exchange;
}

// Reads into a scratch frame. A Closed or Failed result means the server ended the session, which
// is what JudgeExit checks for.
ReceiveOutcome WaitForServerClose(SOCKET socket, unsigned long timeoutMs, int* error) {
  unsigned char frame[WorkstationFrameSize];
  return ReceiveAnswerFrame(socket, frame, timeoutMs, error);
}
