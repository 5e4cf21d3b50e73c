// --install and --uninstall. Each prints what failed on standard error and
// returns the exit code: 0, 1 for a failure, 5 without administrator rights.
#pragma once

#include <string>

const int ExitNotAdministrator = 5;

int InstallService();
int UninstallService();

// S-1-5-80-...: the SID of a service's virtual account, derived from its name
// as Windows does (SHA-1 of the upper-case UTF-16 name).
std::wstring ServiceSidText(const std::wstring& serviceName);

// The status folder's protected ACL: full control for SYSTEM, Administrators
// and the service; read for Users.
std::wstring StatusFolderSddl(const std::wstring& serviceSid);
