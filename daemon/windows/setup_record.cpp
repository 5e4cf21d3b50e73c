/*
 * Keeps two things in one HKLM registry key: whether the page's firewall rule includes the Public
 * profile, and the undo record of the last --web-settings run. The record is a group of values
 * whose Undo flag is written last and checked first, so ReadWebSettingsBefore finds no record when
 * any earlier write of it failed. ForgetWebSettingsBefore clears the record but leaves Page
 * Public.
 */
#include "daemon/windows/setup_record.h"

#include <windows.h>

#include <initializer_list>
#include <vector>

namespace {
const wchar_t Key[] = L"SOFTWARE\\TRVLICMAN\\Service";
const wchar_t PublicValue[] = L"Page Public";
const wchar_t RecordValue[] = L"Undo";
const wchar_t TextValue[] = L"Undo Settings";
const wchar_t PublicBeforeValue[] = L"Undo Page Public";
const wchar_t TokenValue[] = L"Undo Token";
const wchar_t TokenSecurityValue[] = L"Undo Token Security";

bool ReadDword(const wchar_t* name, DWORD* value) {
  DWORD size = sizeof *value;
  return RegGetValueW(HKEY_LOCAL_MACHINE, Key, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

// Asks for the size first, then reads into a buffer of that size; a zero-size value reads as
// present and empty.
bool ReadBytes(const wchar_t* name, DWORD type, std::vector<BYTE>* bytes) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, Key, name, type, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  bytes->assign(size, 0);
  return size == 0 ||
         RegGetValueW(HKEY_LOCAL_MACHINE, Key, name, type, nullptr, bytes->data(), &size) == ERROR_SUCCESS;
}

std::wstring ReadText(const wchar_t* name) {
  std::vector<BYTE> bytes;
  // The strings are stored with a terminating null that counts in size, so one wchar_t is dropped:
  // 10 bytes give 5 units and a 4-character text. Missing values, and values too short for a
  // terminator, read as empty.
  if (!ReadBytes(name, RRF_RT_REG_SZ, &bytes) || bytes.size() < sizeof(wchar_t)) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t) - 1);
}

bool Write(HKEY key, const wchar_t* name, DWORD type, const void* data, size_t size) {
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const wchar_t* name, const std::wstring& text) {
  return Write(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// Creates the key when it is absent; on failure it returns null, and the callers then write
// nothing.
HKEY OpenForWriting() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}
}  // namespace

bool PagePublic() {
  DWORD value = 0;
  return ReadDword(PublicValue, &value) && value == 1;
}

void NotePagePublic(bool withPublic) {
  HKEY key = OpenForWriting();
  if (!key) return;
  const DWORD value = withPublic ? 1 : 0;
  Write(key, PublicValue, REG_DWORD, &value, sizeof value);
  RegCloseKey(key);
}

void RecordWebSettingsBefore(const WebSettingsBefore& before) {
  // Cleared first, so values of the run before, such as its token path, cannot join this record.
  ForgetWebSettingsBefore();
  HKEY key = OpenForWriting();
  if (!key) return;
  const DWORD withPublic = before.withPublic ? 1 : 0, recorded = 1;
  bool written = Write(key, PublicBeforeValue, REG_DWORD, &withPublic, sizeof withPublic);
  if (before.hadFile) written = written && Write(key, TextValue, REG_BINARY, before.text.data(), before.text.size());
  if (!before.tokenPath.empty())
    written = written && WriteText(key, TokenValue, before.tokenPath) &&
              WriteText(key, TokenSecurityValue, before.tokenSecurity);
  // Last: a record cut short is no record.
  if (written) Write(key, RecordValue, REG_DWORD, &recorded, sizeof recorded);
  RegCloseKey(key);
}

bool ReadWebSettingsBefore(WebSettingsBefore* before) {
  DWORD value = 0;
  if (!ReadDword(RecordValue, &value) || value != 1) return false;
  *before = WebSettingsBefore();
  std::vector<BYTE> text;
  // A zero-length settings text still counts as a file, since ReadBytes succeeds for it; only a
  // missing value means there was no file.
  before->hadFile = ReadBytes(TextValue, RRF_RT_REG_BINARY, &text);
  before->text.assign(text.begin(), text.end());
  before->withPublic = ReadDword(PublicBeforeValue, &value) && value == 1;
  before->tokenPath = ReadText(TokenValue);
  before->tokenSecurity = ReadText(TokenSecurityValue);
  return true;
}

void ForgetWebSettingsBefore() {
  HKEY key = nullptr;
  // A missing key leaves nothing to forget; failures to delete values that are already absent are
  // ignored.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  for (const wchar_t* name : {RecordValue, TextValue, PublicBeforeValue, TokenValue, TokenSecurityValue})
    RegDeleteValueW(key, name);
  RegCloseKey(key);
}
