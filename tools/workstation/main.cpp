// trv-workstation: finds license servers, joins one, or checks step by step
// why a workstation cannot reach it.
#include <cstdio>
#include <cstring>

#include "tools/workstation/commands.h"
#include "tools/workstation/workstation_client.h"

#ifndef _WIN32
#include <clocale>
#include <csignal>
#endif

static int Usage() {
  std::printf(
      "Usage:\n"
      "  trv-workstation discover [HOST]   list the license servers that answer (broadcast, or ask HOST)\n"
      "  trv-workstation join NAME [HOST]  join as workstation NAME and stay until Ctrl-C\n"
      "  trv-workstation check HOST        check step by step whether this workstation can use HOST\n");
  return ExitUsage;
}

int main(int argc, char** argv) {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);  // a vanished server is reported, not fatal
  std::setlocale(LC_CTYPE, "");   // names on the command line are in the terminal's encoding
#endif
  if (argc < 2) return Usage();
  const char* command = argv[1];
  int code = ExitUsage;
  if (!StartWorkstationSockets()) {
    std::printf("The socket library could not be started.\n");
    return ExitFailed;
  }
  if (std::strcmp(command, "discover") == 0 && argc <= 3) {
    code = RunDiscover(argc == 3 ? argv[2] : nullptr);
  } else if (std::strcmp(command, "join") == 0 && (argc == 3 || argc == 4)) {
    code = RunJoin(argv[2], argc == 4 ? argv[3] : nullptr);
  } else if (std::strcmp(command, "check") == 0 && argc == 3) {
    code = RunCheck(argv[2]);
  } else {
    code = Usage();
  }
  std::fflush(stdout);
  StopWorkstationSockets();
  return code;
}
