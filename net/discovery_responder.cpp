#include <cstring>

#include "net/discovery.h"
#include "net/discovery_texts.h"
#include "platform/threads.h"

SOCKET DiscoverySocket = INVALID_SOCKET;

bool OpenDiscoverySocket() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    ShowSocketError();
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
    WSACleanup();
    return false;
  }
  StartThread(DiscoveryResponder, nullptr);
  return true;
}

static void Answer(DiscoveryAnswer answer, const sockaddr_in& sender) {
  const char* text = answer == DiscoveryAnswer::ServerReady ? ServerReadyAnswer : ServerAlreadyStartedAnswer;
  sendto(DiscoverySocket, text, static_cast<int>(std::strlen(text)), 0,
         reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
}

void DiscoveryResponder(void*) {
  char buffer[1024];
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    sockaddr_in sender;
    std::memset(&sender, 0, sizeof sender);
    bool tooLong = false;
    // At most 1023 bytes: the last byte stays zero and ends the text.
    int received = ReceiveDatagram(DiscoverySocket, buffer, sizeof buffer - 1, &sender, &tooLong);
    switch (JudgeDiscoveryReceive(received, tooLong, received < 0 ? LastSocketError() : 0)) {
      case DiscoveryReceive::DropSilently:
        continue;
      case DiscoveryReceive::ShowError:
        ShowSocketError();
        continue;
      case DiscoveryReceive::Classify:
        break;
    }
    DiscoveryAnswer answer = ClassifyDiscovery(buffer, CurrentServerToken());
    if (answer != DiscoveryAnswer::None) Answer(answer, sender);
  }
}
