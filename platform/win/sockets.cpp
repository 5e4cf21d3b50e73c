#include "platform/sockets.h"

#include <mstcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

int LastSocketError() { return WSAGetLastError(); }

bool SetSocketBroadcast(SOCKET socket) {
  char on = 1;  // Winsock takes the one-byte form
  return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, 1) == 0;
}

bool SetReceiveTimeout(SOCKET socket, unsigned long milliseconds) {
  DWORD value = milliseconds;
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool SetSendTimeout(SOCKET socket, unsigned long milliseconds) {
  DWORD value = milliseconds;
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

void DisableUdpConnectionReset(SOCKET socket) {
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

int ReceiveDatagram(SOCKET socket, char* buffer, int capacity, sockaddr_in* from, bool* tooLong) {
  int fromLength = sizeof *from;
  int received = recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
  *tooLong = received == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE;
  if (*tooLong) return capacity;
  return received;
}

bool IsStaleUnreachableError(int code) { return code == WSAECONNRESET; }

AcceptFailure ClassifyAcceptError(int code) {
  switch (code) {
    case WSAECONNRESET: case WSAECONNABORTED: case WSAEINTR: case WSAEWOULDBLOCK:
    case WSAENOTCONN:  // Wine's answer for a connection reset before accept
      return AcceptFailure::PendingConnection;
    case WSAEMFILE: case WSAENOBUFS:
      return AcceptFailure::OutOfResources;
    // Not about one connection: each may repeat on every call until it clears.
    case WSAENETDOWN: case WSAEINPROGRESS:
      return AcceptFailure::SocketLayerBusy;
    default:
      return AcceptFailure::ListenerBroken;
  }
}

void StopSocketThread(SocketThreadState* state) {
  // Winsock ends a blocked accept or receive only when its socket is closed;
  // the thread then sees its own start's stop and touches the socket no more.
  if (!state->stopping.exchange(true) && !state->closed.exchange(true)) closesocket(state->socket);
  WaitForThreadEnd(state->running);
  ReleaseSocketThreadState(state);
}
