#include <atomic>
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

static bool FailProbe() {
  ShowSocketError();
  WSACleanup();
  return false;
}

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

bool ServerProbe() {
  WSADATA data;
  if (const int failed = WSAStartup(MAKEWORD(2, 2), &data)) {
    ShowSocketErrorFor(failed);
    return false;
  }
  // A standby server probes again and again: one socket at a time.
  if (ProbeSocket != INVALID_SOCKET) closesocket(ProbeSocket);
  ProbeSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (ProbeSocket == INVALID_SOCKET) return FailProbe();
  if (!SetSocketBroadcast(ProbeSocket)) return FailProbe();
  if (!SetReceiveTimeout(ProbeSocket, 2000)) return FailProbe();

  sockaddr_in destination = Ipv4Endpoint(INADDR_BROADCAST, ServerPort);

  DrawServerToken();

  clsString request("FindTorvaneLicenseServer_");
  request.Append(ProtocolVersion).Append("_").Append(ServerToken);
  if (sendto(ProbeSocket, request.Text(), request.Length(), 0, reinterpret_cast<sockaddr*>(&destination),
             sizeof destination) == SOCKET_ERROR) {
    return FailProbe();
  }

  // One answer is awaited; its outcome is not examined, a time-out leaves the
  // buffer empty. One spare byte keeps a full 1024-byte answer terminated.
  char answer[1025];
  std::memset(answer, 0, sizeof answer);
  sockaddr_in from;
  std::memset(&from, 0, sizeof from);
#ifdef _WIN32
  int fromLength = sizeof from;
#else
  socklen_t fromLength = sizeof from;
#endif
  recvfrom(ProbeSocket, answer, 1024, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);

  request.Clear();
  request.Assign(answer);
  if (request.Equals(ServerAlreadyStartedAnswer)) {
    AnotherServerRunning = 1;
    const char* dotted = inet_ntoa(from.sin_addr);
    std::strncpy(AnotherServerAddress, dotted ? dotted : "", sizeof AnotherServerAddress - 1);
  }
  return true;
}
