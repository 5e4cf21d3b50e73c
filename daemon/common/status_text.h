// The status text that `--status` prints: rendered from the table, and made
// safe again when read back. Plain C++ without system calls, so that every
// unattended edition renders and shows it alike; where it is kept is each
// edition's own business (daemon/linux/status_file.*, daemon/windows/status_file.*).
#pragma once

#include <string>

// The heading, one entry per record and the count line, with line ends
// normalised and names in UTF-8. The count is AdmittedCount, not the table's
// size: a table addition that failed leaves the table one short. Reads the
// table under MessageGate; out of memory throws std::bad_alloc after the
// gate is released.
std::string StatusText();

// A text read from a status file, fit for a terminal whoever wrote it: line
// ends kept, every other control (C0, DEL, C1) and every byte that is not
// UTF-8 shown as \xNN.
std::string SafeStatusText(const std::string& text);
