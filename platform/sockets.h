// Sockets: Winsock on Windows, BSD sockets elsewhere, under the Winsock names
// the network code is written against.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#ifndef MAKEWORD
#define MAKEWORD(low, high) ((unsigned short)(((unsigned char)(low)) | (((unsigned short)(unsigned char)(high)) << 8)))
#endif

// The socket library needs no start or release here. Tests set
// SimulatedStartupFailure to an error code to see how callers report a start
// that fails, and read SocketLayerStarts to see every start released once.
struct WSADATA { int unused; };
extern int SimulatedStartupFailure;
extern std::atomic<int> SocketLayerStarts;
inline int WSAStartup(unsigned short, WSADATA*) {
  if (SimulatedStartupFailure == 0) ++SocketLayerStarts;
  return SimulatedStartupFailure;
}
inline int WSACleanup() {
  --SocketLayerStarts;
  return 0;
}
inline int closesocket(SOCKET socket) { return close(socket); }
#endif

#include <atomic>
#include <cstdint>
#include <cstring>

// An IPv4 endpoint from an address and a port, both in host order.
inline sockaddr_in Ipv4Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in endpoint;
  std::memset(&endpoint, 0, sizeof endpoint);
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  endpoint.sin_addr.s_addr = htonl(address);
  return endpoint;
}

// The last error of the socket layer (WSAGetLastError or errno).
int LastSocketError();

// SO_BROADCAST on: one byte where the socket layer takes it, an int where it needs one.
bool SetSocketBroadcast(SOCKET socket);
// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds; 0 means no limit.
bool SetReceiveTimeout(SOCKET socket, unsigned long milliseconds);
bool SetSendTimeout(SOCKET socket, unsigned long milliseconds);

// Stops a UDP socket from reporting an earlier answer's ICMP "port
// unreachable" as a receive failure, where the platform does that.
void DisableUdpConnectionReset(SOCKET socket);

// Receives one datagram into buffer (at most capacity bytes). *tooLong is set
// when the datagram did not fit, whatever the platform does with the rest.
int ReceiveDatagram(SOCKET socket, char* buffer, int capacity, sockaddr_in* from, bool* tooLong);

// An error that only reports an earlier datagram's ICMP "port unreachable".
bool IsStaleUnreachableError(int code);

// A socket that one thread blocks on (a listener, a responder), shared by
// that thread and the one that stops it. Whichever of the two lets go last
// closes it, so a thread that outlives the stopper's wait never finds its
// number reused; each start has its own, so a new start resets nothing that
// a late thread still reads.
struct SocketThreadState {
  explicit SocketThreadState(SOCKET blockedOn, int holderCount = 2) : socket(blockedOn), holders(holderCount) {}
  const SOCKET socket;
  std::atomic<bool> stopping{false};  // set once, by the stopper or by a thread that gives up
  std::atomic<bool> running{true};
  std::atomic<bool> closed{false};    // closed before both let go (a failed listener, a wake by closing)
  std::atomic<int> holders;
};
// The thread's last step (also for a thread that never started).
void LeaveSocketThread(SocketThreadState* state);
// Wakes the blocked thread unless it stops by itself already, waits at most
// ThreadEndWaitMs for its end and lets go of state.
void StopSocketThread(SocketThreadState* state);
// Lets go of state: the last one to let go closes the socket (unless closed).
void ReleaseSocketThreadState(SocketThreadState* state);
// Waits at most ThreadEndWaitMs for threadRunning to turn false.
void WaitForThreadEnd(const std::atomic<bool>& threadRunning);
const unsigned long ThreadEndWaitMs = 3000;

// What an accept failure means for the listener.
enum class AcceptFailure {
  PendingConnection,  // concerns one pending connection: accept the next at once
  OutOfResources,     // descriptors or buffers exhausted: pause, then go on
  SocketLayerBusy,    // the network subsystem is down or busy: pause, then go on
  ListenerBroken      // the listening socket itself failed
};
AcceptFailure ClassifyAcceptError(int code);
