// `--report`: the usage report from the history folder, whether the server
// runs or not.
#pragma once

#include <cstdio>
#include <string>

extern const char ReportUsageText[];

// args: what follows "--report". Prints the CSV on out; 0, or 2 (and the
// usage on err) for options it does not take, or 1 when the folder cannot be
// read (rather than an empty report).
int RunReport(int argc, const char* const* args, const std::string& folder, long long now, FILE* out, FILE* err);
