// The information pane's text as a terminal shows it.
#pragma once

#include <string>

// Each "\r\n" or "\n\r" pair (and a lone CR or LF) becomes one '\n'; bytes
// above 0x7F are taken as Latin-1 characters and written as UTF-8.
std::string TerminalText(const char* paneText);
