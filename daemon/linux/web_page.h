// The status page of the Linux server: its settings from the settings file,
// its token from the token file (or from systemd's credential), its lines in
// the log.
#pragma once

#include <string>

const char DefaultSettingsPath[] = "/etc/trvlicman/trvlicman.conf";
// The token file that the systemd unit hands over as the credential "web-token".
const char CredentialTokenPath[] = "/etc/trvlicman/web-token";
const char TokenCredentialName[] = "web-token";

// The settings file: $TRVLICMAN_CONFIG when set, else DefaultSettingsPath.
std::string SettingsPath(const char* configVariable);

// The token in the file at path, which must be a regular file of this
// process's user that nobody else may read or write. Under systemd
// (credentialsDirectory set) a credential TokenCredentialName that is not
// empty stands for the file: the unit loads it from CredentialTokenPath, or
// from the path a drop-in gives, since the service's own user cannot read
// root's file. False, and *why, when there is no usable token.
bool ReadTokenFile(const std::string& path, const char* credentialsDirectory, std::string* token, std::string* why);

// Reads the settings (a log line per problem) and starts the page as they say.
void StartWebPage();
void StopWebPage();
