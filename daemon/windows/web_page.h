// The status page of the Windows service: its settings from trvlicman.conf
// in the status folder, its token from the token file, its lines as events.
#pragma once

#include <windows.h>

#include <string>

#include "net/session_events.h"

const wchar_t SettingsFileName[] = L"trvlicman.conf";

// Plugs in events that also count for the page and its metrics; instead of
// PlugInSessionEvents, once, before the network service starts.
void PlugInCountedSessionEvents(const SessionEvents& events);

// The token in the file at path (UTF-8), which nobody but SYSTEM,
// Administrators and the service itself (serviceSid, or the account this
// process runs as) may read, change or own. False, and
// *why, when there is no usable token.
bool ReadTokenFile(const std::string& path, const std::wstring& serviceSid, std::string* token, std::string* why);

// The whole file at path (UTF-8), at most maxBytes, opened as itself (not a
// link's target); when secret, nobody but SYSTEM, Administrators and the
// service may read, change or own it. False and *why otherwise.
bool ReadPrivateFile(const std::string& path, const std::wstring& serviceSid, unsigned long maxBytes, bool secret,
                     std::string* text, std::string* why);

// Whether an ACL lets anyone read but SYSTEM, Administrators, the service
// (serviceSid) and the account this process runs as; *who: the first other.
bool DaclLetsOthersRead(const ACL* dacl, const std::wstring& serviceSid, std::string* who);
// The same for changing it: its data, its ACL or its owner.
bool DaclLetsOthersWrite(const ACL* dacl, const std::wstring& serviceSid, std::string* who);

struct Settings;
// Reads trvlicman.conf, with an event per problem in it.
Settings ReadServiceSettings();

// Starts the page as the settings say.
void StartWebPage(const Settings& settings);
void StopWebPage();
