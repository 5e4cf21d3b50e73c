/*
 * Keeps AutoStart as a DWORD value under HKEY_LOCAL_MACHINE and mirrors it into the Run key.
 * LoadSettings runs once at start; it reads the value, or creates the key and writes the current
 * value. SaveAutoStart writes the value first and the Run entry second, so a failure can leave the
 * two out of step.
 */
#include "shell/settings.h"

#include <windows.h>

#include "shell/run_entry.h"

int32_t AutoStart = 0;

const wchar_t SettingsKeyPath[] = L"SOFTWARE\\TRVLICMAN\\KEY";
const wchar_t AutoStartValueName[] = L"AutoStart";
const wchar_t RunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t RunValueName[] = L"TorvaneLicenseManager";

static const DWORD ExecutablePathCapacity = MAX_PATH + 1;

static bool WriteAutoStartValue(HKEY key) {
  return RegSetValueExW(key, AutoStartValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&AutoStart),
                        sizeof(AutoStart)) == ERROR_SUCCESS;
}

bool LoadSettings() {
  HKEY key = nullptr;
  // KEY_ALL_ACCESS under HKEY_LOCAL_MACHINE is refused without administrator rights, and the load
  // then reports failure.
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, KEY_ALL_ACCESS, &key);
  if (opened == ERROR_ACCESS_DENIED) return false;
  if (opened != ERROR_SUCCESS) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
  } else {
    // Read aside: a failed read may still have filled the buffer.
    int32_t stored = 0;
    DWORD size = sizeof(stored);
    // The value is read through the full path, not the key just opened.
    LONG read = RegGetValueW(HKEY_LOCAL_MACHINE, SettingsKeyPath, AutoStartValueName, RRF_RT_REG_DWORD, nullptr,
                             &stored, &size);
    if (read == ERROR_SUCCESS) {
      AutoStart = stored;
      RegCloseKey(key);
      return true;
    }
    if (read == ERROR_ACCESS_DENIED) {
      RegCloseKey(key);
      return false;
    }
  }
  // A missing or malformed value is (re)written with what AutoStart holds, 0 on first start.
  const bool written = WriteAutoStartValue(key);
  RegCloseKey(key);
  return written;
}

bool SaveAutoStart() {
  wchar_t executablePath[ExecutablePathCapacity] = {};
  // A path that fills the whole buffer is treated as cut off.
  const DWORD pathLength = GetModuleFileNameW(nullptr, executablePath, ExecutablePathCapacity);

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  const bool valueWritten = WriteAutoStartValue(key);
  RegCloseKey(key);
  if (!valueWritten) return false;

  // A cut-off path would start nothing (or something else) at log-on: the
  // setting is stored, the Run entry keeps its data, and the save has failed.
  if (AutoStart == 1 && (pathLength == 0 || pathLength >= ExecutablePathCapacity)) return false;

  HKEY runKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RunKeyPath, 0, KEY_ALL_ACCESS, &runKey) != ERROR_SUCCESS) return false;
  wchar_t runText[ExecutablePathCapacity + 2] = {};
  // The buffer holds a MAX_PATH path plus two quotes and the NUL.
  bool written = RunEntryText(executablePath, AutoStart, runText, ExecutablePathCapacity + 2);
  if (written) {
    // When the setting is not 1, the Run value is overwritten with the empty text, not deleted.
    written = RegSetValueExW(runKey, RunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(runText),
                             RunEntryDataSize(runText)) == ERROR_SUCCESS;
  }
  RegCloseKey(runKey);
  return written;
}
