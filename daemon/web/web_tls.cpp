/*
 * Makes and checks the page's TLS certificate with GnuTLS. Small holder types free GnuTLS buffers,
 * keys and certificates when they leave scope, so every early false return leaves nothing
 * allocated. MakeCertificate builds a self-signed certificate and exports it and its key as PEM.
 * CheckCertificate parses a given pair and tests that the key matches and that the certificate is
 * valid at now. KeepOrMakeCertificate chooses between them through its read and make callbacks.
 * Both MakeCertificate and CheckCertificate fill a TlsCertificate with the PEM text, the SHA-256
 * fingerprint and the expiry.
 */
#include "daemon/web/web_tls.h"

#include <cstring>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "platform/sockets.h"

namespace {
// Owns a buffer that the GnuTLS export calls allocate into d and releases it with gnutls_free.
struct Datum {
  gnutls_datum_t d = {nullptr, 0};
  ~Datum() { gnutls_free(d.data); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(d.data), d.size); }
};

// Holds a private key handle and releases it when it leaves scope.
struct Key {
  gnutls_x509_privkey_t k = nullptr;
  Key() { gnutls_x509_privkey_init(&k); }
  ~Key() { gnutls_x509_privkey_deinit(k); }
};

// Holds a certificate handle and releases it when it leaves scope.
struct Certificate {
  gnutls_x509_crt_t c = nullptr;
  Certificate() { gnutls_x509_crt_init(&c); }
  ~Certificate() { gnutls_x509_crt_deinit(c); }
};

// Owns the array that gnutls_x509_crt_list_import2 allocates and each certificate in it; all of
// them are released here.
struct CertificateList {
  gnutls_x509_crt_t* list = nullptr;
  unsigned size = 0;
  ~CertificateList() {
    for (unsigned i = 0; i < size; ++i) gnutls_x509_crt_deinit(list[i]);
    gnutls_free(list);
  }
};

// Points a datum at the string's bytes without copying them, so the datum is usable only while
// text lives unchanged.
gnutls_datum_t DatumOf(const std::string& text) {
  gnutls_datum_t d;
  d.data = reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()));
  d.size = static_cast<unsigned>(text.size());
  return d;
}

// Turns a negative GnuTLS result into true and writes "what: error text" to *why. This lets calls
// be chained with ||: the first failure stops the chain, and its message is the one kept.
bool Failed(int result, const char* what, std::string* why) {
  if (result >= 0) return false;
  *why = std::string(what) + ": " + gnutls_strerror(result);
  return true;
}

// Gives the certificate's 32-byte SHA-256 digest as upper-case hex pairs joined by colons (95
// characters), or "" when GnuTLS fails.
std::string Fingerprint(gnutls_x509_crt_t certificate) {
  unsigned char digest[32];
  size_t size = sizeof digest;
  if (gnutls_x509_crt_get_fingerprint(certificate, GNUTLS_DIG_SHA256, digest, &size) < 0) return "";
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (i) text += ':';
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}
}  // namespace

bool MakeCertificate(const std::string& host, const std::vector<std::string>& addresses, long long now,
                     TlsCertificate* made, std::string* why) {
  Key key;
  Certificate certificate;
  gnutls_x509_crt_t c = certificate.c;
  if (Failed(gnutls_x509_privkey_generate(key.k, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
             "making the key", why))
    return false;
  unsigned char serial[16];
  if (Failed(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "drawing a serial number", why)) return false;
  // Clearing the top bit keeps the DER integer positive, and setting the low bit makes the first
  // byte non-zero, so the serial keeps all 16 bytes.
  serial[0] &= 0x7F;  // a positive number
  serial[0] |= 0x01;  // of full length
  // With no host name, the certificate is made for "localhost", both as its common name and as its
  // DNS name.
  const std::string name = host.empty() ? "localhost" : host;
  if (Failed(gnutls_x509_crt_set_version(c, 3), "version", why) ||
      Failed(gnutls_x509_crt_set_serial(c, serial, sizeof serial), "serial number", why) ||
      // An hour's grace for a client whose clock is a little behind.
      Failed(gnutls_x509_crt_set_activation_time(c, static_cast<time_t>(now - 3600)), "start", why) ||
      Failed(gnutls_x509_crt_set_expiration_time(c, static_cast<time_t>(now + MadeCertificateSeconds)), "end", why) ||
      Failed(gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                           static_cast<unsigned>(name.size())),
             "name", why) ||
      Failed(gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, name.data(), static_cast<unsigned>(name.size()),
                                                  GNUTLS_FSAN_APPEND),
             "host name", why))
    return false;
  // Each address that parses as IPv4 (4 bytes) or IPv6 (16 bytes) is added as an IP address name;
  // any other text is skipped without an error.
  for (const std::string& address : addresses) {
    unsigned char bytes[16];
    unsigned size = 0;
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) size = 4;
    else if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) size = 16;
    if (size && Failed(gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, bytes, size, GNUTLS_FSAN_APPEND),
                       "address", why))
      return false;
  }
  unsigned char keyId[64];
  size_t keyIdSize = sizeof keyId;
  // The basic constraints mark the certificate as no CA, and the subject key id is the SHA-1 key
  // id of its own public key. The certificate is then signed with its own key, which makes it
  // self-signed.
  if (Failed(gnutls_x509_crt_set_key(c, key.k), "key", why) ||
      Failed(gnutls_x509_crt_set_basic_constraints(c, 0, -1), "constraints", why) ||
      Failed(gnutls_x509_crt_set_key_usage(c, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage", why) ||
      Failed(gnutls_x509_crt_set_key_purpose_oid(c, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose", why) ||
      Failed(gnutls_x509_crt_get_key_id(c, GNUTLS_KEYID_USE_SHA1, keyId, &keyIdSize), "key id", why) ||
      Failed(gnutls_x509_crt_set_subject_key_id(c, keyId, keyIdSize), "key id", why) ||
      Failed(gnutls_x509_crt_sign2(c, c, key.k, GNUTLS_DIG_SHA256, 0), "signing", why))
    return false;
  Datum certificatePem, keyPem;
  if (Failed(gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &certificatePem.d), "writing the certificate", why) ||
      Failed(gnutls_x509_privkey_export2_pkcs8(key.k, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &keyPem.d),
             "writing the key", why))
    return false;
  made->certificatePem = certificatePem.Text();
  made->keyPem = keyPem.Text();
  made->fingerprint = Fingerprint(c);
  // notAfter is computed from now in the same way as the expiration time set above, so the two
  // agree.
  made->notAfter = now + MadeCertificateSeconds;
  return true;
}

bool CheckCertificate(const std::string& certificatePem, const std::string& keyPem, long long now,
                      TlsCertificate* checked, std::string* why) {
  // Only the first certificate is matched against the key and checked for its dates; the rest of
  // the chain is kept as given.
  CertificateList chain;
  gnutls_datum_t text = DatumOf(certificatePem);
  // An import that succeeds but yields no certificate counts as no PEM certificate.
  if (gnutls_x509_crt_list_import2(&chain.list, &chain.size, &text, GNUTLS_X509_FMT_PEM, 0) < 0 || chain.size == 0) {
    *why = "the certificate is not a PEM certificate";
    return false;
  }
  Key key;
  text = DatumOf(keyPem);
  if (gnutls_x509_privkey_import2(key.k, &text, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN) < 0) {
    *why = "the key is not an unencrypted PEM private key";
    return false;
  }
  unsigned char keyId[64], certificateKeyId[64];
  size_t keyIdSize = sizeof keyId, certificateKeyIdSize = sizeof certificateKeyId;
  // The pair matches when the SHA-256 key ids of the private key and of the first certificate's
  // public key have the same size and the same bytes.
  if (gnutls_x509_privkey_get_key_id(key.k, GNUTLS_KEYID_USE_SHA256, keyId, &keyIdSize) < 0 ||
      gnutls_x509_crt_get_key_id(chain.list[0], GNUTLS_KEYID_USE_SHA256, certificateKeyId, &certificateKeyIdSize) < 0 ||
      keyIdSize != certificateKeyIdSize || std::memcmp(keyId, certificateKeyId, keyIdSize) != 0) {
    *why = "the key does not match the certificate";
    return false;
  }
  const long long notBefore = static_cast<long long>(gnutls_x509_crt_get_activation_time(chain.list[0]));
  const long long notAfter = static_cast<long long>(gnutls_x509_crt_get_expiration_time(chain.list[0]));
  // An expiry equal to now already counts as expired.
  if (notAfter <= now) {
    *why = "the certificate expired on " + UtcTime(notAfter);
    return false;
  }
  if (notBefore > now) {
    *why = "the certificate is not valid before " + UtcTime(notBefore);
    return false;
  }
  checked->certificatePem = certificatePem;
  checked->keyPem = keyPem;
  checked->fingerprint = Fingerprint(chain.list[0]);
  checked->notAfter = notAfter;
  return true;
}

bool KeepOrMakeCertificate(const std::string& certificatePath, bool pairThere, long long now,
                           const ReadCertificatePair& read, const MakeCertificatePair& make,
                           TlsCertificate* certificate, bool* made, std::string* why) {
  *made = false;
  // Only a pair that is there and fails solely because it expired (its message contains "expired")
  // falls through to be made again. A read failure returns read's own message, and any other check
  // problem is returned prefixed with certificatePath. A missing pair goes straight to make, and
  // *made turns true only after make succeeds.
  if (pairThere) {
    std::string text, key, problem;
    if (!read(&text, &key, why)) return false;
    if (CheckCertificate(text, key, now, certificate, &problem)) return true;
    if (problem.find("expired") == std::string::npos) {
      *why = certificatePath + ": " + problem;
      return false;
    }
  }
  if (!make(certificate, why)) return false;
  *made = true;
  return true;
}
