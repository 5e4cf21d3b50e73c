// What `--status` makes of the status file's bytes, apart from the file
// system, so that it also builds and is tried natively.
#pragma once

#include <string>

// 0 and *text fit for a terminal, or 4 and *text saying why when the file is
// larger than a status file can be; folder names where it was found.
int StatusFromFileText(const std::string& raw, const std::string& folder, std::string* text);
