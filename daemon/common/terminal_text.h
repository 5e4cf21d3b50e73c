// The connected-systems text as a terminal, a log or a file shows it: UTF-8
// converted from the Windows-1252 text of the table.
#pragma once

#include <cstddef>
#include <string>

// Each "\r\n" or "\n\r" pair (and a lone CR or LF) becomes one '\n'.
std::string TerminalText(const char* paneText);

// A workstation name of up to maxLength bytes (it ends earlier at a NUL).
// Controls (C0, DEL, C1), the no-break space and the soft hyphen show as
// \xNN, and '\' and '"' as \\ and \", so that no name can break or forge a
// line, end a quoted name early, or pass for another name.
std::string TerminalName(const char* name, size_t maxLength);
