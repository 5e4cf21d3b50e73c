#include "platform/sockets.h"

#include <sys/time.h>

int SimulatedStartupFailure = 0;
std::atomic<int> SocketLayerStarts{0};

int LastSocketError() { return errno; }

bool SetSocketBroadcast(SOCKET socket) {
  int on = 1;  // Linux rejects a one-byte value
  return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

static bool SetTimeout(SOCKET socket, int option, unsigned long milliseconds) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0;
}

bool SetReceiveTimeout(SOCKET socket, unsigned long milliseconds) {
  return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

bool SetSendTimeout(SOCKET socket, unsigned long milliseconds) {
  return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

void DisableUdpConnectionReset(SOCKET) {}  // unconnected UDP sockets never report it here

int ReceiveDatagram(SOCKET socket, char* buffer, int capacity, sockaddr_in* from, bool* tooLong) {
  socklen_t fromLength = sizeof *from;
  // MSG_TRUNC makes recvfrom return the datagram's real length, so a datagram
  // that was cut to fit is recognised instead of passing as a shorter one.
  ssize_t received = recvfrom(socket, buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(from), &fromLength);
  *tooLong = received > capacity;
  if (received < 0) return SOCKET_ERROR;
  return *tooLong ? capacity : static_cast<int>(received);
}

bool IsStaleUnreachableError(int code) { return code == ECONNREFUSED; }

AcceptFailure ClassifyAcceptError(int code) {
  switch (code) {
    // accept(2): errors of the pending connection are to be treated like EAGAIN
    case ECONNABORTED: case ECONNRESET: case EINTR: case EAGAIN: case EPROTO:
    case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET:
    case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return AcceptFailure::PendingConnection;
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return AcceptFailure::OutOfResources;
    default:
      return AcceptFailure::ListenerBroken;
  }
}

void StopSocketThread(SocketThreadState* state) {
  // close() alone would leave the thread blocked; shutdown wakes its accept
  // or receive, and the descriptor stays valid until both let go.
  if (!state->stopping.exchange(true)) shutdown(state->socket, SHUT_RDWR);
  WaitForThreadEnd(state->running);
  ReleaseSocketThreadState(state);
}
