// The Windows service's certificate for its https:// addresses: the one it
// makes and keeps in its folder, and the site's own, which it only reads.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>

#include "daemon/common/settings.h"
#include "daemon/web/web_tls.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/web_certificate.h"

namespace {
const long long Now = 1800000000;  // 2027-01-15
// One day in seconds; every time passed below is a count of seconds, like Now.
const long long Day = 24 * 3600;

// Each test gets a fresh folder under the temp directory and the service's SID text. The SID is
// the one reader besides SYSTEM and Administrators in the private key ACLs.
class PageCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The folder name is fixed, so Clear runs before it is created to drop whatever an interrupted
    // run left.
    folder = std::wstring(temp) + L"trv-certificate-test";
    Clear();
    CreateDirectoryW(folder.c_str(), nullptr);
    sid = ServiceSidText(ServiceName);
  }
  void TearDown() override { Clear(); }
  // Deletes only the names the tests write; RemoveDirectoryW fails while the folder holds anything
  // else.
  void Clear() {
    for (const wchar_t* name : {MadeCertificateName, MadeKeyName, L"site.crt", L"site.key", L"other.key"})
      DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW(folder.c_str());
  }
  // Settings hold paths as UTF-8, so the wide path is converted for them.
  std::string Path(const wchar_t* name) const { return WideToUtf8(folder + L"\\" + name); }
  // A key as the site keeps it: for SYSTEM, Administrators and the service
  // only; otherwise the ACL a file gets by default (everyone may read it).
  void Write(const wchar_t* name, const std::string& text, bool secret = true) const {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Protected DACL, so nothing is inherited from the folder: full access for SYSTEM and
    // Administrators, read only for the service SID.
    const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + sid + L")";
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // The old file goes first so CREATE_ALWAYS creates it anew with this descriptor.
    DeleteFileW((folder + L"\\" + name).c_str());
    // With secret false no descriptor is passed and the file takes the folder's inherited ACL, the
    // case the key check refuses.
    HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, secret ? &attributes : nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The descriptor is needed only while the file is being created.
    LocalFree(descriptor);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  std::string Read(const wchar_t* name) const {
    std::string text;
    HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // "(none)" lets the comparisons tell a missing file from an empty one.
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char buffer[65536];
    DWORD got = 0;
    // A single read of at most 65536 bytes.
    if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
    CloseHandle(file);
    return text;
  }

  std::wstring folder, sid;
};

// The first call makes both files and returns exactly their PEM text. At 700 days the pair is
// within its two years and comes back unchanged. At 731 days, past 730, a new pair is made.
// Deleting only the key at that same time also forces a new pair.
TEST_F(PageCertificate, MadeOnceKeptWhileValidMadeAgainWhenExpiredOrHalfGone) {
  TlsCertificate first, again;
  bool made = false;
  std::string why;
  ASSERT_TRUE(MakeCertificateIfDue(folder, sid, Now, &first, &made, &why)) << why;
  EXPECT_TRUE(made);
  EXPECT_EQ(first.certificatePem, Read(MadeCertificateName));
  EXPECT_EQ(first.keyPem, Read(MadeKeyName));

  ASSERT_TRUE(MakeCertificateIfDue(folder, sid, Now + 700 * Day, &again, &made, &why)) << why;
  EXPECT_FALSE(made) << "valid for two years: kept";
  EXPECT_EQ(first.fingerprint, again.fingerprint);

  ASSERT_TRUE(MakeCertificateIfDue(folder, sid, Now + 731 * Day, &again, &made, &why)) << why;
  EXPECT_TRUE(made) << "expired: made again";
  EXPECT_NE(first.fingerprint, again.fingerprint);

  const std::string served = again.fingerprint;
  DeleteFileW((folder + L"\\" + MadeKeyName).c_str());
  ASSERT_TRUE(MakeCertificateIfDue(folder, sid, Now + 731 * Day, &again, &made, &why)) << why;
  EXPECT_TRUE(made) << "a certificate without its key: made again";
  EXPECT_NE(served, again.fingerprint);
}

// made starts true so the test sees the call reset it. A made pair that cannot be read is reported
// with the reason and left in place, not overwritten.
TEST_F(PageCertificate, AnUnusableMadeCertificateIsNeverReplaced) {
  Write(MadeCertificateName, "not a certificate", false);
  Write(MadeKeyName, "not a key");
  TlsCertificate certificate;
  bool made = true;
  std::string why;
  EXPECT_FALSE(MakeCertificateIfDue(folder, sid, Now, &certificate, &made, &why));
  EXPECT_FALSE(made);
  EXPECT_NE(std::string::npos, why.find("not a PEM certificate")) << why;
  EXPECT_EQ("not a certificate", Read(MadeCertificateName));
}

TEST_F(PageCertificate, TheSitesOwnIsReadAsItIsOrRefusedWithWhy) {
  TlsCertificate site, other, expired;
  std::string why;
  // MakeCertificate builds pairs in memory only; the "old" pair is dated 800 days back so that it
  // has run out by Now.
  ASSERT_TRUE(MakeCertificate("site", {}, Now, &site, &why)) << why;
  ASSERT_TRUE(MakeCertificate("other", {}, Now, &other, &why)) << why;
  ASSERT_TRUE(MakeCertificate("old", {}, Now - 800 * Day, &expired, &why)) << why;
  const struct {
    const char* what;
    std::string certificateText;  // "" for no file
    std::string keyText;
    bool keyPrivate;
    std::string certificateFile;  // the settings' values
    std::string keyFile;
    const char* why;  // "" when it serves
  } cases[] = {
      {"the pair", site.certificatePem, site.keyPem, true, Path(L"site.crt"), Path(L"site.key"), ""},
      {"only the certificate set", site.certificatePem, site.keyPem, true, Path(L"site.crt"), "", "go together"},
      {"only the key set", site.certificatePem, site.keyPem, true, "", Path(L"site.key"), "go together"},
      {"another certificate's key", site.certificatePem, other.keyPem, true, Path(L"site.crt"), Path(L"site.key"),
       "the key does not match the certificate"},
      {"an expired certificate", expired.certificatePem, expired.keyPem, true, Path(L"site.crt"), Path(L"site.key"),
       "the certificate expired on"},
      {"a key others may read", site.certificatePem, site.keyPem, false, Path(L"site.crt"), Path(L"site.key"),
       "site.key: others than the service and Administrators may read it"},
      {"no key file", site.certificatePem, "", true, Path(L"site.crt"), Path(L"site.key"), "site.key: "},
      {"no certificate file", "", site.keyPem, true, Path(L"site.crt"), Path(L"site.key"), "site.crt: "},
      {"a network path", site.certificatePem, site.keyPem, true, "\\\\host\\share\\site.crt", Path(L"site.key"),
       "not a full local path"},
      {"a root-relative path", site.certificatePem, site.keyPem, true, Path(L"site.crt"), "\\site.key",
       "not a full local path"},
  };
  for (const auto& c : cases) {
    // Each row starts from an empty folder, so a file from the previous row cannot satisfy this
    // one.
    Clear();
    CreateDirectoryW(folder.c_str(), nullptr);
    // An empty text means the file does not exist at all.
    if (!c.certificateText.empty()) Write(L"site.crt", c.certificateText);
    if (!c.keyText.empty()) Write(L"site.key", c.keyText, c.keyPrivate);
    Settings settings = DefaultSettings();
    settings.webTlsCertFile = c.certificateFile;
    settings.webTlsKeyFile = c.keyFile;
    TlsCertificate loaded;
    std::string problem;
    const bool fit = LoadCertificate(settings, folder, sid, Now, &loaded, &problem);
    // why is "" exactly for the rows that serve, so !*c.why is the expected result.
    EXPECT_EQ(!*c.why, fit) << c.what << ": " << problem;
    // find("") returns 0, so serving rows pass with any problem text, while refused rows must name
    // the reason's words.
    EXPECT_NE(std::string::npos, problem.find(c.why)) << c.what << ": " << problem;
    if (fit) {
      EXPECT_EQ(site.fingerprint, loaded.fingerprint) << c.what;
    }
    // The site's files stay as they are, and none is made beside them.
    EXPECT_EQ(c.certificateText.empty() ? "(none)" : c.certificateText, Read(L"site.crt")) << c.what;
    // Loading the site's pair, or failing to, must never fall back to making a certificate in the
    // folder.
    EXPECT_EQ("(none)", Read(MadeCertificateName)) << c.what;
  }
}

// Default settings name no site files, so LoadCertificate makes a pair in the folder and serves
// it. With an empty folder path it has nowhere to keep one and its reason mentions ProgramData.
TEST_F(PageCertificate, WithoutTheSitesOwnTheMadeOneServes) {
  TlsCertificate loaded;
  std::string why;
  ASSERT_TRUE(LoadCertificate(DefaultSettings(), folder, sid, Now, &loaded, &why)) << why;
  EXPECT_EQ(loaded.certificatePem, Read(MadeCertificateName));
  EXPECT_FALSE(LoadCertificate(DefaultSettings(), std::wstring(), sid, Now, &loaded, &why));
  EXPECT_NE(std::string::npos, why.find("ProgramData")) << why;
}
}  // namespace
