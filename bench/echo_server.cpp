// The yardstick: a minimal blocking thread-per-connection server that reads
// exactly one 1024-byte frame and writes 1024 bytes back, until the peer goes.
//   trv-bench-echo ADDRESS PORT
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Loops because recv may return fewer bytes than asked for; a close (0) or an error gives false,
// so a frame cut short at the end is dropped.
static bool ReadFrame(int fd, unsigned char* frame) {
  int gathered = 0;
  while (gathered < 1024) {
    ssize_t got = recv(fd, frame + gathered, 1024 - gathered, 0);
    if (got <= 0) return false;
    gathered += static_cast<int>(got);
  }
  return true;
}

// Loops over partial sends; MSG_NOSIGNAL makes a write to a closed peer fail here instead of
// raising SIGPIPE.
static bool WriteFrame(int fd, const unsigned char* frame) {
  int done = 0;
  while (done < 1024) {
    ssize_t sent = send(fd, frame + done, 1024 - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<int>(sent);
  }
  return true;
}

static void Serve(int fd) {
  unsigned char frame[1024];
  // Each frame is read in full before any byte goes back, so the peer gets exactly one 1024-byte
  // answer per request; the loop ends at the first failed read or write.
  while (ReadFrame(fd, frame) && WriteFrame(fd, frame)) {
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  // A malformed address, a failed bind or a failed listen all end with status 1.
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1024) != 0) {
    std::perror("echo server");
    return 1;
  }
  // Flushed at once, since stdout into a pipe is fully buffered and whoever waits for this line
  // would otherwise not see it.
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      usleep(1000);  // out of descriptors: do not spin
      continue;
    }
    // Detached, so the thread owns fd and closes it in Serve when the peer goes.
    std::thread(Serve, fd).detach();
  }
}
