/*
 * Holds the headless server's usage text and maps its command-line options to a Command through
 * the shared ParseOptions, with a table of the spellings it accepts.
 */
#include "daemon/linux/command_line.h"

const char UsageText[] =
    "Usage: trvlicman-headless [--standby | --status | --report ... | --make-certificate | --version | --help]\n"
    "  (no option)  serve workstations on UDP and TCP port 55555 until SIGTERM or Ctrl-C\n"
    "  --standby    the same, but when another server serves the network, stand by\n"
    "               and take over once it is gone (instead of ending)\n"
    "  --status     print the connected systems of the running server\n"
    "  --report [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--by hour|day|week|month | --workstations]\n"
    "               print the usage history as CSV (default: by day, the last 30 days)\n"
    "  --make-certificate  make the status page's HTTPS certificate unless a valid one is there\n"
    "  --version    print the version\n"
    "  --help       print this text\n";

Command ParseCommandLine(int argc, const char* const* argv) {
  // --report and --make-certificate are absent here because main takes them before this is called;
  // -h is a second spelling of --help.
  static const OfferedOption offered[] = {{"--help", Command::Help},
                                          {"-h", Command::Help},
                                          {"--version", Command::Version},
                                          {"--status", Command::Status},
                                          {"--standby", Command::Standby}};
  // The count comes from the array's size, so an added entry needs no other change.
  return ParseOptions(argc, argv, offered, sizeof offered / sizeof offered[0]);
}
