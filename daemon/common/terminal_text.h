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

// What ends a name that ShortTerminalName shortened. In a shown name a
// backslash only starts \\, \" or \xNN, so no name can show the mark.
const char ShortenedNameMark[] = "\\...";

// TerminalName cut after at most maxShown bytes of shown text, at a character
// or escape, with ShortenedNameMark after it when anything was left out.
std::string ShortTerminalName(const char* name, size_t maxLength, size_t maxShown);
