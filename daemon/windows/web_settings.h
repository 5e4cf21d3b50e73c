// What the installers set for the status page: the web keys of trvlicman.conf
// (other keys and comments stay as the administrator wrote them), the token
// file's access rights, and the firewall rule for the page's ports, which
// exists only while the page listens on more than loopback.
#pragma once

#include <string>
#include <vector>

#include "daemon/common/settings.h"

const wchar_t PageFirewallRule[] = L"Torvane License Manager status page";

// The file's text with key set to value: the first line of that key
// replaced, any later ones removed, or a line appended.
std::string WithSetting(const std::string& text, const std::string& key, const std::string& value);

// The ports of the addresses that are not loopback, as netsh's localport
// takes them ("55580,8080"); empty when every address is loopback.
std::string PagePorts(const std::vector<ListenAddress>& addresses);

// trvlicman-service --web-settings LISTEN TOKENFILE [PUBLIC [SEATS [CERTFILE
// KEYFILE]]] (each "" keeps what the file says): checks them, writes the
// file, lets only the service and Administrators read the token file, and
// puts the firewall rule in place or removes it. PUBLIC "1" opens the rule
// on the Public profile too, "0" on the Domain and Private profiles only, ""
// as the last run chose (Domain and Private at first). The site's own
// certificate and key go together, must match and be valid, and the key
// must already be the service's and Administrators' alone: the site's files
// are not changed. What it changes is recorded first, for UndoWebSettings.
// 0 when all is done; ExitUsage for a value that is not fit.
int ApplyWebSettings(const std::string& listen, const std::string& tokenFile, const std::string& publicProfile,
                     const std::string& seats, const std::string& certificateFile = std::string(),
                     const std::string& keyFile = std::string());

// --web-settings-undo, an installer's rollback: the settings file, the
// page's rule and the token file's rights as they were before the last
// --web-settings run (nothing when none is recorded). 0, or 1 when
// something could not be put back.
int UndoWebSettings();

// The firewall rule and the settings file go (the token file is the
// administrator's and stays); part of --remove-data. 0, or 1 when the rule
// stayed.
int RemoveWebSettings();

// The page's rule, found by its name: 0 when it is gone (or was never
// there), 1 when netsh failed to remove it.
int RemovePageFirewallRule();
