/*
 * Sends one datagram to the service manager's notify socket, builds the unix address from
 * NOTIFY_SOCKET, and closes the socket after each send.
 */
#include "daemon/linux/service_notify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool NotifyServiceManager(const char* state) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name || (name[0] != '/' && name[0] != '@')) return false;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(name);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name, length);
  // A leading '@' marks an abstract name, whose address starts with a zero byte instead.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length covers the name's bytes without a terminating zero, because an abstract name's
  // bytes all count; "@x" gives the sun_path offset plus 2.
  const socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const size_t stateLength = std::strlen(state);
  // MSG_NOSIGNAL makes a send to a gone peer fail with an error rather than raise SIGPIPE.
  const bool sent = sendto(fd, state, stateLength, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                           addressLength) == static_cast<ssize_t>(stateLength);
  close(fd);
  return sent;
}
