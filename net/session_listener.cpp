#include "net/session_listener.h"

#include <atomic>
#include <cstring>
#include <new>

#include "net/session_events.h"
#include "net/session_protocol.h"
#include "platform/sleep.h"
#include "platform/threads.h"

SOCKET ListenSocket = INVALID_SOCKET;

namespace {
// The current start's listener; its accept thread holds it too.
SocketThreadState* Listener = nullptr;

#ifdef _WIN32
typedef int AddressLength;
#else
typedef socklen_t AddressLength;
#endif
}  // namespace

SOCKET AcceptIpv4(SOCKET listener, sockaddr_in* peer) {
  AddressLength peerLength = sizeof *peer;
  return accept(listener, reinterpret_cast<sockaddr*>(peer), &peerLength);
}

AcceptFunction SessionAccept = AcceptIpv4;
AcceptClassification ClassifySessionAcceptError = ClassifyAcceptError;

bool OpenSessionSocket() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  ListenSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (ListenSocket == INVALID_SOCKET) {
    WSACleanup();
    return false;
  }
  return true;
}

bool StartSessionListener() {
  sockaddr_in address = Ipv4Endpoint(INADDR_ANY, SessionPort);
#ifndef _WIN32
  // Without it a restart finds the port held by the last sessions' TIME_WAIT
  // entries for a minute. Here it never lets two listeners share the port.
  int reuse = 1;
  setsockopt(ListenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
  if (bind(ListenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(ListenSocket, SessionBacklog) != 0) {
    closesocket(ListenSocket);
    ListenSocket = INVALID_SOCKET;
    WSACleanup();
    return false;
  }
  Listener = new SocketThreadState(ListenSocket);
  if (!StartThread(SessionAcceptThread, Listener)) LeaveSocketThread(Listener);
  return true;
}

SessionRecord* PrepareSessionRecord(SOCKET accepted, const sockaddr_in& peer) {
  SessionRecord* record = new (std::nothrow) SessionRecord();
  if (!record) return nullptr;  // value-initialised: all fields zero
  const char* dotted = inet_ntoa(peer.sin_addr);
  if (dotted) {
    size_t length = std::strlen(dotted);
    if (length > sizeof record->addressText - 1) length = sizeof record->addressText - 1;
    std::memcpy(record->addressText, dotted, length);
  }
  record->socket = accepted;
  record->peerAddress = peer;
  return record;
}

bool StartSession(SOCKET accepted, const sockaddr_in& peer) {
  SessionRecord* record = PrepareSessionRecord(accepted, peer);
  if (record && StartThread(SessionThread, record)) return true;
  // Nobody would serve or close it otherwise.
  delete record;
  closesocket(accepted);
  return false;
}

void SessionAcceptThread(void* started) {
  // Started without a state (tests), the thread is the socket's only holder.
  SocketThreadState* state = started ? static_cast<SocketThreadState*>(started) : new SocketThreadState(ListenSocket, 1);
  const SOCKET listener = state->socket;
  int pendingInARow = 0;
  for (;;) {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    SOCKET accepted = SessionAccept(listener, &peer);
    if (accepted == INVALID_SOCKET) {
      const int error = LastSocketError();
      if (state->stopping.load()) break;  // the stop closes the socket
      switch (ClassifySessionAcceptError(error)) {
        case AcceptFailure::PendingConnection:
          // That connection is gone; the next one may be fine, unless the
          // same failure comes back at once for every one.
          if (++pendingInARow % PendingFailuresBeforePause == 0) Sleep(AcceptRetryPauseMs);
          continue;
        case AcceptFailure::OutOfResources:  // sessions that end free descriptors
          ReportConnectionNotServed(NotServed::AcceptOutOfResources);
          Sleep(AcceptRetryPauseMs);
          continue;
        case AcceptFailure::SocketLayerBusy:  // may last a while: never spin on it
          Sleep(AcceptRetryPauseMs);
          continue;
        case AcceptFailure::ListenerBroken:
          // A stop that came first closes it: the next accept fails and ends the loop.
          if (state->stopping.exchange(true)) continue;
          // The port is free at once, not only at the stop.
          if (!state->closed.exchange(true)) closesocket(listener);
          LeaveSocketThread(state);
          ReportListenerEnded(error);
          return;
      }
      continue;
    }
    pendingInARow = 0;
    if (!StartSession(accepted, peer)) ReportConnectionNotServed(NotServed::SessionNotStarted);
  }
  LeaveSocketThread(state);
}

void StopSessionListener() {
  if (ListenSocket == INVALID_SOCKET) return;
  // A listener that failed first closed its socket itself.
  StopSocketThread(Listener);
  Listener = nullptr;
  ListenSocket = INVALID_SOCKET;
  WSACleanup();
}
