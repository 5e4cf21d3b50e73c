#include "daemon/web/web_connections.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sockets.h"

namespace {
typedef std::chrono::steady_clock Clock;

struct Tracked {
  MHD_socket socket;
  std::string address;  // the client's address bytes, to count per address
  bool loopback;
  bool waiting;  // for the headers of a request
  bool cut;      // shut down here; the library closes it soon
  Clock::time_point since;
};

std::mutex Mutex;
std::list<Tracked*> Connections;
std::condition_variable Wake;
bool Stopping = false;
std::thread Watch;
int Watchers = 0;

std::string AddressBytes(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
  }
  return std::string();
}

// Under Mutex. The socket stays open until the library's closed notice,
// which takes Mutex too, so it cannot be another connection's by now.
void Cut(Tracked* connection) {
#ifdef _WIN32
  shutdown(connection->socket, SD_BOTH);
#else
  shutdown(connection->socket, SHUT_RDWR);
#endif
  connection->cut = true;
}

bool Pending(const Tracked* connection) { return connection->waiting && !connection->cut && !connection->loopback; }

// Under Mutex: whether a new connection from another machine may wait for
// its headers. No more than PerAddressConnectionLimit from one address
// (loopback has no such limit: the library's own would count it too). Past
// PendingLimit, one from an address that holds at least two fewer than the
// most cuts the oldest of the address that holds the most; others are
// refused (clients that connect again at once would otherwise cut each
// other's connections in a loop).
bool MakeRoom(const std::string& address) {
  std::map<std::string, unsigned> perAddress;
  unsigned pending = 0, fromAddress = 0;
  for (const Tracked* connection : Connections) {
    if (!connection->cut && connection->address == address) ++fromAddress;
    if (!Pending(connection)) continue;
    ++pending;
    ++perAddress[connection->address];
  }
  if (fromAddress >= PerAddressConnectionLimit) return false;
  if (pending < PendingLimit) return true;
  Tracked* victim = nullptr;
  for (Tracked* connection : Connections) {
    if (!Pending(connection)) continue;
    if (!victim || perAddress[connection->address] > perAddress[victim->address] ||
        (perAddress[connection->address] == perAddress[victim->address] && connection->since < victim->since))
      victim = connection;
  }
  if (!victim || perAddress[address] + 1 >= perAddress[victim->address]) return false;
  Cut(victim);
  return true;
}

void WatchDeadlines() {
  std::unique_lock<std::mutex> hold(Mutex);
  while (!Stopping) {
    const Clock::time_point now = Clock::now();
    for (Tracked* connection : Connections) {
      if (connection->waiting && !connection->cut && now - connection->since >= std::chrono::seconds(HeaderSeconds))
        Cut(connection);
    }
    Wake.wait_for(hold, std::chrono::milliseconds(250));
  }
}

Tracked* TrackedOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Tracked*>(info->socket_context) : nullptr;
}
}  // namespace

bool LoopbackAddress(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return reinterpret_cast<const unsigned char*>(&v4->sin_addr)[0] == 127;
  }
  if (address->sa_family == AF_INET6) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, loopback, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
  }
  return false;
}

void StartConnectionWatch() {
  std::lock_guard<std::mutex> hold(Mutex);
  if (Watchers++ > 0) return;
  Stopping = false;
  Watch = std::thread(WatchDeadlines);
}

void StopConnectionWatch() {
  {
    std::lock_guard<std::mutex> hold(Mutex);
    if (Watchers == 0 || --Watchers > 0) return;
    Stopping = true;
  }
  Wake.notify_all();
  Watch.join();
}

MHD_Result AdmitConnection(void*, const sockaddr* address, socklen_t) {
  if (LoopbackAddress(address)) return MHD_YES;
  std::lock_guard<std::mutex> hold(Mutex);
  return MakeRoom(AddressBytes(address)) ? MHD_YES : MHD_NO;
}

void ConnectionNotice(void*, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!socket) return;
    Tracked* tracked = new (std::nothrow) Tracked();
    if (!tracked) return;
    tracked->socket = socket->connect_fd;
    tracked->address = client && client->client_addr ? AddressBytes(client->client_addr) : std::string();
    tracked->loopback = client && LoopbackAddress(client->client_addr);
    tracked->waiting = true;
    tracked->cut = false;
    tracked->since = Clock::now();
    std::lock_guard<std::mutex> hold(Mutex);
    try {
      Connections.push_back(tracked);
    } catch (...) {
      delete tracked;
      return;
    }
    *socketContext = tracked;
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    Tracked* tracked = static_cast<Tracked*>(*socketContext);
    if (!tracked) return;
    std::lock_guard<std::mutex> hold(Mutex);
    Connections.remove(tracked);
    delete tracked;
    *socketContext = nullptr;
  }
}

void RequestHeadersDone(MHD_Connection* connection) {
  Tracked* tracked = TrackedOf(connection);
  if (!tracked) return;
  std::lock_guard<std::mutex> hold(Mutex);
  tracked->waiting = false;
}

void RequestDone(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  Tracked* tracked = TrackedOf(connection);
  if (!tracked) return;
  std::lock_guard<std::mutex> hold(Mutex);
  tracked->waiting = true;  // for the next request on the connection
  tracked->since = Clock::now();
}
