/*
 * No argument means Serve; more than one, or one the edition does not offer, means Unknown.
 */
#include "daemon/common/command_line.h"

#include <cstring>

Command ParseOptions(int argc, const char* const* argv, const OfferedOption* offered, size_t offeredCount) {
  if (argc <= 1) return Command::Serve;
  if (argc > 2) return Command::Unknown;
  for (size_t i = 0; i < offeredCount; ++i) {
    if (std::strcmp(argv[1], offered[i].name) == 0) return offered[i].command;
  }
  return Command::Unknown;
}
