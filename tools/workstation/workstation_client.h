// The workstation side of discovery and of one session with a server.
#pragma once

#include <string>
#include <vector>

#include "platform/sockets.h"
#include "tools/workstation/answer.h"
#include "tools/workstation/socket_wait.h"

const unsigned short WorkstationServerPort = 55555;

bool StartWorkstationSockets();
void StopWorkstationSockets();

// A dotted IPv4 address or a host name, resolved to IPv4 with the server port.
bool ResolveServerHost(const char* host, sockaddr_in* address, std::string* problem);
std::string AddressText(const sockaddr_in& address);

// The exact discovery request datagram.
std::string DiscoveryRequestText();

struct DiscoveryResult {
  bool sent = false;          // the request left this machine at least once
  int sendError = 0;          // when it did not
  std::vector<std::string> servers;       // senders of "ServerReady", in arrival order, once each
  std::vector<std::string> otherAnswers;  // anything else that arrived, as "address: text"
};

// Sends the request to target (or to 255.255.255.255 when target is null)
// once per second and collects the answers until waitMs has passed.
DiscoveryResult DiscoverServers(const sockaddr_in* target, unsigned long waitMs);

struct ConnectResult {
  bool connected = false;
  ConnectFailure failure = ConnectFailure::Other;
  int error = 0;
  SOCKET socket = INVALID_SOCKET;  // open and blocking when connected
};
ConnectResult ConnectToServer(const sockaddr_in& server, unsigned long timeoutMs);

bool SendMessageFrame(SOCKET socket, const char* text);

enum class ReceiveOutcome { Frame, Closed, TimedOut, Failed };
// Gathers exactly one 1024-byte frame: TCP may deliver it in pieces.
ReceiveOutcome ReceiveAnswerFrame(SOCKET socket, unsigned char frame[WorkstationFrameSize],
                                  unsigned long timeoutMs, int* error);

struct Exchange {
  ReceiveOutcome outcome = ReceiveOutcome::Failed;
  int error = 0;
  ServerAnswer answer;  // valid when outcome is Frame
};
// Sends one message and waits for its answer.
Exchange ExchangeMessage(SOCKET socket, const char* text, unsigned long timeoutMs);

// After the exit message the server closes without an answer; this waits for that.
ReceiveOutcome WaitForServerClose(SOCKET socket, unsigned long timeoutMs, int* error);

// Messages the tool sends.
const char KeepAliveMessage[] = "ALIVE";
const char ExitMessage[] = "EXIT";
