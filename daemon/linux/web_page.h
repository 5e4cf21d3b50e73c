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
// (credentialsDirectory set) a credential TokenCredentialName that is
// neither empty nor "-" (the unit's stand-in for none) stands for the file:
// the unit loads it from CredentialTokenPath, or from the path a drop-in
// gives, since the service's own user cannot read root's file. False, and
// *why, when there is no usable token.
bool ReadTokenFile(const std::string& path, const char* credentialsDirectory, std::string* token, std::string* why);

// The certificate the server makes when the site gives none: beside the
// token file (or the settings file when there is none), root's under the
// package; systemd hands them over as credentials, as the token.
const char MadeCertificateName[] = "web-tls.crt";
const char MadeKeyName[] = "web-tls.key";
const char TlsCertificateCredentialName[] = "web-tls-cert";
const char TlsKeyCredentialName[] = "web-tls-key";
// The site's own, when a drop-in hands them over (root's files the service's
// user cannot read): LoadCredential=web-tls-site-cert:PATH and -site-key.
const char SiteCertificateCredentialName[] = "web-tls-site-cert";
const char SiteKeyCredentialName[] = "web-tls-site-key";

struct Settings;
struct TlsCertificate;
std::string MadeCertificateFolder(const Settings& settings, const std::string& settingsPath);

// Makes the certificate in folder when it is missing or expired; a valid one
// is read and kept. *made says which. False and *why when it is there but
// unusable otherwise (never replaced then), or cannot be written.
bool MakeCertificateIfDue(const std::string& folder, long long now, TlsCertificate* certificate, bool* made,
                          std::string* why);

// The certificate for the https:// addresses: the site's own
// (web-tls-cert-file, web-tls-key-file), else the made one, made when due.
// False and *why, a line for the log, when there is none to serve with.
bool LoadCertificate(const Settings& settings, const std::string& settingsPath, const char* credentialsDirectory,
                     long long now, TlsCertificate* certificate, std::string* why);
// Reads the settings file, with a log line per problem in it.
Settings ReadServerSettings();

// Starts the page as the settings say.
void StartWebPage(const Settings& settings);
void StopWebPage();
