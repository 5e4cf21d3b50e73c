// trvlicman-headless's command line.
#pragma once

#include "daemon/common/command_line.h"

// Takes argv as main receives it, with the program name included.
Command ParseCommandLine(int argc, const char* const* argv);

extern const char UsageText[];
