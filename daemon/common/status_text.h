// The table as `--status` prints it, on every edition.
#pragma once

#include <string>

// The heading, one entry per record and the count line, with line ends
// normalised and names in UTF-8. Reads the table under MessageGate.
std::string StatusText();
