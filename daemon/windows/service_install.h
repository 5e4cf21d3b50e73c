// --install and --uninstall. Each prints what failed on standard error and
// returns the exit code: 0, 1 for a failure, 5 without administrator rights.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

const int ExitNotAdministrator = 5;
// --remove-data: something stayed (named on standard error).
const int ExitDataLeft = 6;

int InstallService();
int UninstallService();

// S-1-5-80-...: the SID of a service's virtual account, derived from its name
// as Windows does (SHA-1 of the upper-case UTF-16 name).
std::wstring ServiceSidText(const std::wstring& serviceName);

// Refuses a link; otherwise makes Administrators the folder's owner and
// replaces its ACL with sddl's, inheriting nothing. A Windows error code;
// ERROR_REPARSE_TAG_INVALID for a link.
DWORD ProtectFolder(const std::wstring& folder, const std::wstring& sddl);

// ProtectFolder's change goes through this, so that tests can see the owner
// and ACL it asks for: Wine keeps neither for files.
typedef DWORD(WINAPI* SetSecurity)(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                                   PSID group, PACL dacl, PACL sacl);
void SetSecuritySetter(SetSecurity set);  // null: the system's

// Owner Administrators and sddl's ACL, protected, set through handle (and
// the setter above).
DWORD SetOwnerAndAcl(HANDLE handle, const std::wstring& sddl);

// The owner and ACL of handle as SDDL ("" when they cannot be read), and
// back: what SetOwnerAndAcl replaced, put back by a rollback (through the
// setter above).
std::wstring SecurityOf(HANDLE handle);
DWORD RestoreSecurity(HANDLE handle, const std::wstring& sddl);

// Best effort: with these an administrator may take what a user shut
// Administrators out of.
void EnableOwnershipPrivileges();

// Prints each note of the folder's take-over and makes it an event.
void ReportSetAside(const std::vector<std::string>& notes);

// What the service keeps in the folder, and the folder when that leaves it
// empty; a link is left as it is.
void RemoveStatusFolder(const std::wstring& folder);

// --remove-data, which only the last uninstall runs: the page's settings and
// firewall rule, the usage history, and the folder when that leaves it
// empty. Nothing is deleted through a link. 0; ExitDataLeft when a file
// stayed (held open, or behind a link); 1 when the rule could not be removed.
int RemoveServiceData();

// The history subfolder of folder, each file tried a few times (another
// program may hold one open for a moment); what stayed.
std::vector<std::wstring> RemoveHistoryFolder(const std::wstring& folder);

// The status folder's protected ACL: full control for SYSTEM, Administrators
// and the service; read for Users.
std::wstring StatusFolderSddl(const std::wstring& serviceSid);
