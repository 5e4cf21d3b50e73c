// The one persistent setting and its place in the registry.
#pragma once

#include <cstdint>

// 1 starts the program at log-on; any other value does not. GUI thread only.
extern int32_t AutoStart;

extern const wchar_t SettingsKeyPath[];  // under HKEY_LOCAL_MACHINE
extern const wchar_t AutoStartValueName[];
extern const wchar_t RunKeyPath[];       // under HKEY_LOCAL_MACHINE
extern const wchar_t RunValueName[];

// Reads AutoStart, creating the key and value (0) when missing. False on access
// denied or a failed create / write.
bool LoadSettings();

// Writes AutoStart and the Run entry. False when either write failed.
bool SaveAutoStart();
