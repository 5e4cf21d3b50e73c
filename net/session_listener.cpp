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
std::atomic<bool> ListenerStopping{false};
std::atomic<bool> AcceptThreadRunning{false};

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
  ListenerStopping = false;
  AcceptThreadRunning = true;
  if (!StartThread(SessionAcceptThread, nullptr)) AcceptThreadRunning = false;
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

void SessionAcceptThread(void*) {
  const SOCKET listener = ListenSocket;  // the stopper may reset the global
  int pendingInARow = 0;
  for (;;) {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    SOCKET accepted = SessionAccept(listener, &peer);
    if (accepted == INVALID_SOCKET) {
      const int error = LastSocketError();
      if (ListenerStopping.load()) break;  // the stop closes the socket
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
          if (ListenerStopping.exchange(true)) continue;
          closesocket(listener);
          AcceptThreadRunning = false;
          ReportListenerEnded(error);
          return;
      }
      continue;
    }
    pendingInARow = 0;
    if (!StartSession(accepted, peer)) ReportConnectionNotServed(NotServed::SessionNotStarted);
  }
  AcceptThreadRunning = false;
}

void StopSessionListener() {
  if (ListenSocket == INVALID_SOCKET) return;
  if (ListenerStopping.exchange(true)) {
    // The listener failed first and closed its socket itself.
    WaitForThreadEnd(AcceptThreadRunning);
    ListenSocket = INVALID_SOCKET;
  } else {
    CloseWhenThreadEnds(&ListenSocket, AcceptThreadRunning);
  }
  WSACleanup();
}
