// Workstation names are 8-bit text in Windows-1252, the code page Windows
// workstations send them in.
#pragma once

#include <string>

// The Unicode character of a byte; 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
// Windows-1252 leaves unassigned, map to the C1 control of the same number,
// as Windows maps them.
char32_t Windows1252Character(unsigned char byte);

// The byte of a Unicode character, or -1 when Windows-1252 cannot hold it.
int Windows1252Byte(char32_t character);

void AppendUtf8(std::string& out, char32_t character);
