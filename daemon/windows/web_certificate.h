// The status page's HTTPS certificate on the Windows service: the one it
// makes in its status folder when the site gives none (at install through
// --make-certificate, or at the first start), or the site's own.
#pragma once

#include <string>
#include <vector>

struct Settings;
struct TlsCertificate;

const wchar_t MadeCertificateName[] = L"web-tls.crt";
const wchar_t MadeKeyName[] = L"web-tls.key";

// This machine's DNS host name and its addresses (link-local ones change
// with the interface and are left out), for a made certificate.
std::string CertificateHostName();
std::vector<std::string> MachineAddresses();

// Makes the certificate in folder when it or its key is missing, or it
// expired; a valid one is read and kept. The key is readable by SYSTEM,
// Administrators and the service (serviceSid) only. *made says which. False
// and *why when it is there but unusable otherwise (never replaced then),
// or cannot be written.
bool MakeCertificateIfDue(const std::wstring& folder, const std::wstring& serviceSid, long long now,
                          TlsCertificate* certificate, bool* made, std::string* why);

// The certificate for the https:// addresses: the site's own
// (web-tls-cert-file, web-tls-key-file; the key readable by nobody but
// SYSTEM, Administrators and the service, as the token), never changed;
// else the made one in folder, made when due. False and *why, a line for
// the log, when there is none to serve with.
bool LoadCertificate(const Settings& settings, const std::wstring& folder, const std::wstring& serviceSid,
                     long long now, TlsCertificate* certificate, std::string* why);
