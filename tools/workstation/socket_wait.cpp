/*
 * Provides the platform-specific pieces of a connect and a receive that must finish within a
 * deadline. It switches a socket to non-blocking, recognises an in-progress connect, waits with
 * select, reads the result of a finished connect, and maps error codes to ConnectFailure. The
 * Windows and POSIX branches differ only in the calls and error constants used.
 */
#include "tools/workstation/socket_wait.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/select.h>
#endif

bool SetSocketNonBlocking(SOCKET socket, bool nonBlocking) {
#ifdef _WIN32
  u_long mode = nonBlocking ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
#else
  int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return false;
  // Read-modify-write keeps the socket's other status flags unchanged.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) == 0;
#endif
}

bool IsConnectPending(int errorCode) {
#ifdef _WIN32
  return errorCode == WSAEWOULDBLOCK || errorCode == WSAEINPROGRESS;
#else
  return errorCode == EINPROGRESS;
#endif
}

static WaitResult WaitFor(SOCKET socket, unsigned long milliseconds, bool readable) {
  fd_set readSet, writeSet, errorSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&errorSet);
  // A pending connect signals completion by becoming writable, so WaitConnected watches the write
  // set while WaitReadable watches the read set.
  FD_SET(socket, readable ? &readSet : &writeSet);
  FD_SET(socket, &errorSet);  // Winsock reports a failed connect here only
  timeval limit;
  // Splits the milliseconds for timeval; for example 2500 ms becomes 2 s and 500000 µs.
  limit.tv_sec = static_cast<long>(milliseconds / 1000);
  limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
  int ready = select(static_cast<int>(socket) + 1, &readSet, &writeSet, &errorSet, &limit);
  if (ready == 0) return WaitResult::TimedOut;
  if (ready < 0) return WaitResult::Failed;
  // Ready also covers a hit in the error set, so after a connect the caller must still read the
  // result with PendingConnectError.
  return WaitResult::Ready;
}

WaitResult WaitReadable(SOCKET socket, unsigned long milliseconds) { return WaitFor(socket, milliseconds, true); }

WaitResult WaitConnected(SOCKET socket, unsigned long milliseconds) { return WaitFor(socket, milliseconds, false); }

// Once the wait reports ready, SO_ERROR holds the connect result. If getsockopt itself fails, that
// call's error is returned instead.
int PendingConnectError(SOCKET socket) {
  int error = 0;
#ifdef _WIN32
  int length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return LastSocketError();
#else
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return LastSocketError();
#endif
  return error;
}

ConnectFailure ClassifyConnectError(int errorCode) {
  switch (errorCode) {
#ifdef _WIN32
    case WSAECONNREFUSED: return ConnectFailure::Refused;
    case WSAETIMEDOUT: return ConnectFailure::TimedOut;
    case WSAENETUNREACH: case WSAEHOSTUNREACH: case WSAENETDOWN: case WSAEADDRNOTAVAIL:
      return ConnectFailure::Unreachable;
#else
    case ECONNREFUSED: return ConnectFailure::Refused;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    case ENETUNREACH: case EHOSTUNREACH: case ENETDOWN: case EADDRNOTAVAIL:
      return ConnectFailure::Unreachable;
#endif
    default: return ConnectFailure::Other;
  }
}
