#include <atomic>
#include <cstring>

#include "net/discovery.h"
#include "net/discovery_texts.h"
#include "net/probes_seen.h"
#include "platform/sleep.h"
#include "platform/threads.h"

SOCKET DiscoverySocket = INVALID_SOCKET;

// The current start's responder; its thread holds it too.
static SocketThreadState* Responder = nullptr;

bool OpenDiscoverySocket() {
  WSADATA data;
  // WSAStartup returns its error; the last-error slot is not set yet.
  if (const int failed = WSAStartup(MAKEWORD(2, 2), &data)) {
    ShowSocketErrorFor(failed);
    return false;
  }
  DiscoverySocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (DiscoverySocket == INVALID_SOCKET) {
    ShowSocketError();
    WSACleanup();
    return false;
  }
  DisableUdpConnectionReset(DiscoverySocket);
  return true;
}

bool StartDiscoveryResponder() {
  sockaddr_in address = Ipv4Endpoint(INADDR_ANY, ServerPort);
  if (bind(DiscoverySocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ShowSocketError();
    closesocket(DiscoverySocket);
    // The number may be reused at once (a status file): nobody closes it again.
    DiscoverySocket = INVALID_SOCKET;
    WSACleanup();
    return false;
  }
  ForgetProbesSeen();
  Responder = new SocketThreadState(DiscoverySocket);
  if (!StartThread(DiscoveryResponder, Responder)) LeaveSocketThread(Responder);
  return true;
}

void StopDiscoveryResponder() {
  if (DiscoverySocket == INVALID_SOCKET) return;
  StopSocketThread(Responder);
  Responder = nullptr;
  DiscoverySocket = INVALID_SOCKET;
  WSACleanup();
}

static void Answer(SOCKET socket, DiscoveryAnswer answer, const sockaddr_in& sender) {
  const char* text = answer == DiscoveryAnswer::ServerReady ? ServerReadyAnswer : ServerAlreadyStartedAnswer;
  sendto(socket, text, static_cast<int>(std::strlen(text)), 0,
         reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
}

void DiscoveryResponder(void* started) {
  // Started without a state (tests), the thread is the socket's only holder.
  SocketThreadState* state = started ? static_cast<SocketThreadState*>(started) : new SocketThreadState(DiscoverySocket, 1);
  const SOCKET socket = state->socket;
  char buffer[1024];
  bool lastReceiveFailed = false;
  while (!state->stopping.load()) {
    std::memset(buffer, 0, sizeof buffer);
    sockaddr_in sender;
    std::memset(&sender, 0, sizeof sender);
    bool tooLong = false;
    // At most 1023 bytes: the last byte stays zero and ends the text.
    int received = ReceiveDatagram(socket, buffer, sizeof buffer - 1, &sender, &tooLong);
    const int error = received < 0 ? LastSocketError() : 0;
    if (state->stopping.load()) break;
    switch (JudgeDiscoveryReceive(received, tooLong, error)) {
      case DiscoveryReceive::DropSilently:
        continue;
      case DiscoveryReceive::ShowError:
        // The box throttles a repeating failure on Windows; a display that
        // returns at once (standard error) would be flooded without a pause.
        if (lastReceiveFailed) Sleep(RepeatedReceiveFailurePauseMs);
        lastReceiveFailed = true;
        ShowSocketErrorFor(error);
        continue;
      case DiscoveryReceive::Classify:
        lastReceiveFailed = false;
        break;
    }
    DiscoveryAnswer answer = ClassifyDiscovery(buffer, CurrentServerToken());
    if (answer == DiscoveryAnswer::ServerAlreadyStarted) NoteProbeSeen(sender, buffer);
    if (answer != DiscoveryAnswer::None) Answer(socket, answer, sender);
  }
  LeaveSocketThread(state);
}
