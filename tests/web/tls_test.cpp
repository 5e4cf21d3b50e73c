// The made certificate and the checks every certificate passes.
#include <gtest/gtest.h>

#include "daemon/web/web_tls.h"

namespace {
// A fixed epoch time in seconds, so every validity limit below is an exact sum from it.
const long long Now = 1800000000;  // 2027-01-15

TEST(Tls, MadeCertificateHoldsTwoYearsAndPassesItsOwnCheck) {
  TlsCertificate made, other;
  std::string why;
  // An entry that is not an address does not make the making fail.
  ASSERT_TRUE(MakeCertificate("host-a", {"10.77.0.1", "::1", "not-an-address"}, Now, &made, &why)) << why;
  ASSERT_TRUE(MakeCertificate("host-b", {}, Now, &other, &why)) << why;
  EXPECT_NE(made.fingerprint, other.fingerprint);
  // 95 = 32 * 3 - 1: three characters for each of 32 bytes, less one, which fits two digits per
  // byte with a separator between neighbours.
  EXPECT_EQ(made.fingerprint.size(), 32u * 3 - 1);
  // 730 days of 86400 seconds: the end lies 63,072,000 seconds after Now.
  EXPECT_EQ(made.notAfter, Now + 730LL * 24 * 3600);
  EXPECT_NE(made.keyPem.find("BEGIN PRIVATE KEY"), std::string::npos);
  // Passing at Now - 3000 but failing at Now - 7200 puts the not-before time between those two
  // offsets. The case at exactly notAfter shows that moment already counts as expired.
  const struct {
    const char* what;
    long long at;
    bool ownKey;
    const char* why;  // "" when it passes
  } cases[] = {
      {"now", Now, true, ""},
      {"a clock an hour behind", Now - 3000, true, ""},
      {"a day before two years", Now + 729LL * 24 * 3600, true, ""},
      {"after two years", Now + 730LL * 24 * 3600, true, "the certificate expired on 2029-01-14"},
      {"two hours before it was made", Now - 7200, true, "the certificate is not valid before"},
      {"another certificate's key", Now, false, "the key does not match the certificate"},
  };
  for (const auto& c : cases) {
    TlsCertificate checked;
    std::string problem;
    const bool fit = CheckCertificate(made.certificatePem, c.ownKey ? made.keyPem : other.keyPem, c.at, &checked, &problem);
    // A case whose why has no characters must pass, and any other must fail.
    EXPECT_EQ(fit, !*c.why) << c.what << ": " << problem;
    // compare over why's length checks only a prefix of problem, so each expected text is just the
    // start of the message.
    EXPECT_EQ(problem.compare(0, std::string(c.why).size(), c.why), 0) << c.what << ": " << problem;
    if (fit) {
      EXPECT_EQ(checked.fingerprint, made.fingerprint) << c.what;
    }
  }
}

TEST(Tls, WhatIsNotPemSaysWhich) {
  TlsCertificate made, checked;
  std::string why;
  ASSERT_TRUE(MakeCertificate("host-a", {}, Now, &made, &why)) << why;
  // Giving the certificate's own PEM text as the key must be refused with the key's message, not
  // the certificate's.
  EXPECT_FALSE(CheckCertificate("not a certificate", made.keyPem, Now, &checked, &why));
  EXPECT_EQ(why, "the certificate is not a PEM certificate");
  EXPECT_FALSE(CheckCertificate(made.certificatePem, made.certificatePem, Now, &checked, &why));
  EXPECT_EQ(why, "the key is not an unencrypted PEM private key");
}

TEST(Tls, MadeCertificateKeptWhileValidMadeAgainOnlyWhenExpiredOrMissing) {
  TlsCertificate valid, other;
  std::string why;
  ASSERT_TRUE(MakeCertificate("host-a", {}, Now, &valid, &why)) << why;
  ASSERT_TRUE(MakeCertificate("host-b", {}, Now, &other, &why)) << why;
  // One day past the 730-day validity, so a stored pair is expired.
  const long long afterTwoYears = Now + 731LL * 24 * 3600;
  const struct {
    const char* what;
    bool pairThere, readFails, ownKey, makeFails;
    long long at;
    bool ok, made;
    const char* why;  // its start
  } cases[] = {
      {"no pair", false, false, true, false, Now, true, true, ""},
      {"a valid pair", true, false, true, false, Now, true, false, ""},
      {"an expired pair", true, false, true, false, afterTwoYears, true, true, ""},
      {"a pair that does not match", true, false, false, false, Now, false, false,
       "/etc/web-tls.crt: the key does not match"},
      {"a pair that cannot be read", true, true, true, false, Now, false, false, "cannot read"},
      {"no pair, and making fails", false, false, true, true, Now, false, false, "no entropy"},
  };
  for (const auto& c : cases) {
    int reads = 0, makes = 0;
    TlsCertificate certificate;
    // made starts opposite to the expected value, so the check below passes only if
    // KeepOrMakeCertificate set it.
    bool made = !c.made;
    std::string problem;
    const bool ok = KeepOrMakeCertificate(
        "/etc/web-tls.crt", c.pairThere, c.at,
        [&](std::string* text, std::string* key, std::string* readWhy) {
          ++reads;
          *text = valid.certificatePem;
          *key = c.ownKey ? valid.keyPem : other.keyPem;
          *readWhy = "cannot read";
          return !c.readFails;
        },
        [&](TlsCertificate* fresh, std::string* makeWhy) {
          ++makes;
          *makeWhy = "no entropy";
          // makeWhy is set before the short circuit, so a forced failure reports that text without
          // calling MakeCertificate.
          return !c.makeFails && MakeCertificate("host-a", {}, c.at, fresh, makeWhy);
        },
        &certificate, &made, &problem);
    EXPECT_EQ(ok, c.ok) << c.what << ": " << problem;
    EXPECT_EQ(made, c.made) << c.what;
    EXPECT_EQ(reads, c.pairThere ? 1 : 0) << c.what;
    // An unmatched or unreadable pair fails without a new one being made; only a missing or
    // expired pair is replaced.
    EXPECT_EQ(makes, c.made || c.makeFails ? 1 : 0) << c.what << ": a pair there is never made again unless expired";
    EXPECT_EQ(problem.compare(0, std::string(c.why).size(), c.why), 0) << c.what << ": " << problem;
    if (ok) {
      // A kept pair has the stored fingerprint, and a made one has a different one.
      EXPECT_EQ(certificate.fingerprint == valid.fingerprint, !c.made) << c.what;
    }
  }
}
}  // namespace
