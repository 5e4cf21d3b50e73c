// trvlicman-headless's command line.
#pragma once

enum class Command { Serve, Standby, Help, Version, Status, Unknown };

Command ParseCommandLine(int argc, const char* const* argv);

// Exit code of an unknown option, after the usage on standard error.
const int ExitUsage = 2;

extern const char UsageText[];
