#include "daemon/linux/command_line.h"

#include <cstring>

const char UsageText[] =
    "Usage: trvlicman-headless [--standby | --status | --version | --help]\n"
    "  (no option)  serve workstations on UDP and TCP port 55555 until SIGTERM or Ctrl-C\n"
    "  --standby    the same, but when another server serves the network, stand by\n"
    "               and take over once it is gone (instead of ending)\n"
    "  --status     print the connected systems of the running server\n"
    "  --version    print the version\n"
    "  --help       print this text\n";

Command ParseCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return Command::Serve;
  if (argc > 2) return Command::Unknown;
  const char* option = argv[1];
  if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) return Command::Help;
  if (std::strcmp(option, "--version") == 0) return Command::Version;
  if (std::strcmp(option, "--status") == 0) return Command::Status;
  if (std::strcmp(option, "--standby") == 0) return Command::Standby;
  return Command::Unknown;
}
