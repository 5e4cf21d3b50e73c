// The page's TLS certificate: the one the server makes for itself when the
// site gives none, and the checks any certificate and key pass before the
// page serves HTTPS with them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A made certificate is good for two years; the log warns daily in its last 30 days.
const long long MadeCertificateSeconds = 730LL * 24 * 3600;
const long long CertificateWarningSeconds = 30LL * 24 * 3600;

// A chain and its key in PEM are far smaller; a bigger file is no certificate.
const unsigned long MaxCertificateFileBytes = 64 * 1024;

struct TlsCertificate {
  std::string certificatePem;  // the chain, the server's own first
  std::string keyPem;
  std::string fingerprint;     // SHA-256 of the server's certificate, "AB:CD:..."
  long long notAfter = 0;      // seconds since 1970
};

// A self-signed ECDSA P-256 certificate for host and the numeric addresses
// (IPv4 or IPv6 text; others are left out), valid from an hour before now
// for MadeCertificateSeconds. False and *why when GnuTLS fails.
bool MakeCertificate(const std::string& host, const std::vector<std::string>& addresses, long long now,
                     TlsCertificate* made, std::string* why);

// The chain and key in PEM, checked: both parse, the key is the first
// certificate's, and it is valid at now. Fills *checked (fingerprint and
// expiry too); false and *why ("the key does not match the certificate").
bool CheckCertificate(const std::string& certificatePem, const std::string& keyPem, long long now,
                      TlsCertificate* checked, std::string* why);

// The made certificate kept in a folder: served as it is while valid, never
// replaced then; made again (make, which also stores it) when it expired or
// half of the pair is gone. read gets the pair when both files are there.
// Any other fault of the pair is an error naming certificatePath.
using ReadCertificatePair = std::function<bool(std::string* certificatePem, std::string* keyPem, std::string* why)>;
using MakeCertificatePair = std::function<bool(TlsCertificate* made, std::string* why)>;
bool KeepOrMakeCertificate(const std::string& certificatePath, bool pairThere, long long now,
                           const ReadCertificatePair& read, const MakeCertificatePair& make,
                           TlsCertificate* certificate, bool* made, std::string* why);

// TLS 1.2 and 1.3 only, forward-secret AEAD ciphers only, no compression.
extern const char TlsPriorities[];

// "2028-12-14 03:42 UTC".
std::string UtcTime(long long when);
