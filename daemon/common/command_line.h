// The unattended editions' command line: no option, or exactly one of those
// the edition offers.
#pragma once

#include <cstddef>

enum class Command { Serve, Standby, Help, Version, Status, Install, Uninstall, Foreground, Unknown };

struct OfferedOption {
  const char* name;
  Command command;
};

Command ParseOptions(int argc, const char* const* argv, const OfferedOption* offered, size_t offeredCount);

// Exit code of an unknown option, after the usage on standard error.
const int ExitUsage = 2;
