// Runs the start-up probe once and prints what it found.
#include <cstdio>

#include "net/discovery.h"

int main() {
  bool sent = ServerProbe();
  std::printf("probe %s, AnotherServerRunning=%d\n", sent ? "sent" : "failed", AnotherServerRunning);
  return sent ? 0 : 1;
}
