#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "foundation/clsString.h"
#include "net/discovery.h"
#include "net/discovery_texts.h"
#include "platform/decimal.h"

SOCKET ProbeSocket = INVALID_SOCKET;
uint8_t AnotherServerRunning = 0;
char AnotherServerAddress[16] = "";

// Written once before the probe is sent; the flag publishes it to the
// responder thread, which sees the empty text until then.
static char ServerToken[20];
static std::atomic<bool> ServerTokenDrawn{false};

const char* CurrentServerToken() { return ServerTokenDrawn.load(std::memory_order_acquire) ? ServerToken : ""; }

// Seeded by the time alone, two servers started in the same second draw the
// same token, and each takes the other's probe for its own: mixing in the
// system's entropy keeps them apart.
static unsigned ServerTokenSeed() {
#ifdef _WIN32
  unsigned seed = static_cast<unsigned>(_time64(nullptr));
#else
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
#endif
  try {
    seed ^= std::random_device()();
  } catch (const std::exception&) {
    // No entropy source: the time alone, as before.
  }
  return seed;
}

static void DrawServerToken() {
  std::srand(ServerTokenSeed());
  DecimalText(std::rand(), ServerToken, sizeof ServerToken);
  ServerTokenDrawn.store(true, std::memory_order_release);
}

namespace {
// Closes the probe's socket and releases its socket layer start: each probe
// starts the layer once and leaves nothing open behind it.
void CloseProbe() {
  if (ProbeSocket != INVALID_SOCKET) closesocket(ProbeSocket);
  ProbeSocket = INVALID_SOCKET;
  WSACleanup();
}

bool FailProbe() {
  ShowSocketError();  // before the close, which may change the last error
  CloseProbe();
  return false;
}

// Starts the socket layer, opens ProbeSocket and sends the probe.
bool SendProbe() {
  WSADATA data;
  if (const int failed = WSAStartup(MAKEWORD(2, 2), &data)) {
    ShowSocketErrorFor(failed);
    return false;
  }
  ProbeSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (ProbeSocket == INVALID_SOCKET) return FailProbe();
  if (!SetSocketBroadcast(ProbeSocket)) return FailProbe();
  if (!SetReceiveTimeout(ProbeSocket, ProbeAnswerWaitMs)) return FailProbe();

  sockaddr_in destination = Ipv4Endpoint(INADDR_BROADCAST, ServerPort);

  DrawServerToken();

  clsString request("FindTorvaneLicenseServer_");
  request.Append(ProtocolVersion).Append("_").Append(ServerToken);
  if (sendto(ProbeSocket, request.Text(), request.Length(), 0, reinterpret_cast<sockaddr*>(&destination),
             sizeof destination) == SOCKET_ERROR) {
    return FailProbe();
  }
  return true;
}

// One datagram into answer (terminated), or an empty text on a time-out.
void ReceiveAnswer(char (&answer)[1025], sockaddr_in* from) {
  std::memset(answer, 0, sizeof answer);
  std::memset(from, 0, sizeof *from);
#ifdef _WIN32
  int fromLength = sizeof *from;
#else
  socklen_t fromLength = sizeof *from;
#endif
  // One spare byte keeps a full 1024-byte answer terminated.
  recvfrom(ProbeSocket, answer, 1024, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
}

void NoteAnotherServer(const sockaddr_in& from) {
  AnotherServerRunning = 1;
  const char* dotted = inet_ntoa(from.sin_addr);
  std::strncpy(AnotherServerAddress, dotted ? dotted : "", sizeof AnotherServerAddress - 1);
}
}  // namespace

bool ServerProbe() {
  if (!SendProbe()) return false;
  // One answer is awaited; its outcome is not examined, a time-out leaves the
  // buffer empty.
  char answer[1025];
  sockaddr_in from;
  ReceiveAnswer(answer, &from);
  if (std::strcmp(answer, ServerAlreadyStartedAnswer) == 0) NoteAnotherServer(from);
  CloseProbe();
  return true;
}

bool ServerProbeSkippingStrays() {
  if (!SendProbe()) return false;
  const std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ProbeAnswerWaitMs);
  for (;;) {
    char answer[1025];
    sockaddr_in from;
    ReceiveAnswer(answer, &from);
    if (ntohs(from.sin_port) == ServerPort && std::strcmp(answer, ServerAlreadyStartedAnswer) == 0) {
      NoteAnotherServer(from);
      break;
    }
    const std::chrono::steady_clock::duration left = deadline - std::chrono::steady_clock::now();
    const long long leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    // Whatever else reached the port waits for the rest of the time only.
    if (leftMs <= 0 || !SetReceiveTimeout(ProbeSocket, static_cast<unsigned long>(leftMs))) break;
  }
  CloseProbe();
  return true;
}
