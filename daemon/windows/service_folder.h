// The service's ProgramData folder as the setups leave it: owned by
// Administrators with a protected ACL, and nothing in it that someone else
// owns or may change. Any user may create folders in ProgramData, so one
// found there before may hold planted files.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

const wchar_t FoundSettingsFileName[] = L"trvlicman.conf.found";

// Creates the folder or takes it over: owner Administrators, the protected
// status-folder ACL. Every child is taken over too (links are deleted as
// links), each through a handle that does not follow reparse points; a
// settings file in a folder that was not ours is renamed to
// trvlicman.conf.found. Ours: owned by SYSTEM or Administrators with a
// protected ACL, or the very folder (by its file ID) that a take-over noted
// under HKLM, where users cannot write. *notes: a line per
// thing set aside or removed. A Windows error code; ERROR_REPARSE_TAG_INVALID
// when the folder itself is a link.
DWORD TakeOverServiceFolder(const std::wstring& folder, std::vector<std::string>* notes);

// Forgets the note, once the folder is gone (--remove-data).
void ForgetServiceFolder();

// The ACL of a child that only the service and Administrators may read
// (the settings, the token, anything unknown).
std::wstring PrivateFileSddl(const std::wstring& serviceSid);

// Reading the folder's owner goes through this, so that tests can say who
// made it: Wine keeps no owners for files. Null: the system's.
typedef DWORD(WINAPI* GetSecurity)(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner,
                                   PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
void SetSecurityGetter(GetSecurity get);

// True for "X:\..." only: a UNC path (\\host\share), a device path, a
// root-relative (\x) or drive-relative (X:x) one would resolve elsewhere
// for the setup and the service, or reach another host.
bool IsLocalAbsolutePath(const std::string& path);
