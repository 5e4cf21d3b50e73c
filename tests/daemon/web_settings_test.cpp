// What the installers write for the status page (the settings file's keys,
// the firewall rule's ports) and what the service takes as a token file.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/web_page.h"
#include "daemon/windows/web_settings.h"

namespace {

struct WithSettingCase {
  const char* text;
  const char* key;
  const char* value;
  const char* expected;
};

TEST(WebSettingsFile, SetsOneKeyAndKeepsTheRest) {
  const WithSettingCase cases[] = {
      {"", "web-listen", "off", "web-listen = off\r\n"},
      {"# mine\r\nhistory-days = 30\r\n", "web-listen", "off", "# mine\r\nhistory-days = 30\r\nweb-listen = off\r\n"},
      // no line end after the last line: the new key still gets a line of its own
      {"history-days = 30", "web-listen", "off", "history-days = 30\r\nweb-listen = off\r\n"},
      // replaced where it stands, with its own line end; later copies go
      {"a = 1\nweb-listen = 127.0.0.1:1\nb = 2\n  web-listen=[::1]:2\n", "web-listen", "10.0.0.1:55580",
       "a = 1\nweb-listen = 10.0.0.1:55580\nb = 2\n"},
      {"web-listen = off\r\n", "web-listen", "10.0.0.1:80", "web-listen = 10.0.0.1:80\r\n"},
      // a key that starts with the one set, and a comment naming it, stay
      {"web-listen-old = 1\n# web-listen = x\n", "web-listen", "off",
       "web-listen-old = 1\n# web-listen = x\nweb-listen = off\r\n"},
      {"web-listen = off\n", "web-token-file", "C:\\t.txt", "web-listen = off\nweb-token-file = C:\\t.txt\r\n"},
  };
  for (const WithSettingCase& c : cases) {
    EXPECT_EQ(c.expected, WithSetting(c.text, c.key, c.value)) << "text: " << c.text;
  }
}

TEST(WebSettingsFile, FirewallPortsAreThoseBeyondLoopback) {
  const struct {
    const char* listen;
    const char* ports;
  } cases[] = {
      {"127.0.0.1:55580 [::1]:55580", ""},
      {"127.9.9.9:80", ""},
      {"10.0.0.1:55580", "55580"},
      {"127.0.0.1:55580 10.0.0.1:8080 [::1]:55580 [fe80::1]:8080 0.0.0.0:9000", "8080,9000"},
      {"off", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const Settings settings = ParseSettings(std::string("web-listen = ") + c.listen, "t", &problems);
    ASSERT_TRUE(problems.empty()) << c.listen;
    EXPECT_EQ(c.ports, PagePorts(settings.webListen)) << c.listen;
  }
}

// ---- The token file: one the service alone may read, and nothing else.
class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path = std::wstring(folder) + L"trv-token-test.txt";
    sid = ServiceSidText(ServiceName);
  }
  void TearDown() override { DeleteFileW(path.c_str()); }

  void Write(const std::string& text, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    DeleteFileW(path.c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    LocalFree(descriptor);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::wstring path, sid;

  // The check on the DACL of an SDDL text: who else it names ("" for none).
  void ExpectOthers(bool (*check)(const ACL*, const std::wstring&, std::string*), const std::wstring& sddl,
                    const char* other) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::string who;
    EXPECT_EQ(*other != 0, check(dacl, sid, &who)) << WideToUtf8(sddl);
    EXPECT_EQ(other, who) << WideToUtf8(sddl);
    LocalFree(descriptor);
  }
};

TEST_F(TokenFile, ReadWhenOnlyTheServiceAndAdministratorsMayRead) {
  Write("0123456789abcdefXYZ\r\n", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + sid + L")");
  std::string token, why;
  ASSERT_TRUE(ReadTokenFile(WideToUtf8(path), sid, &token, &why)) << why;
  EXPECT_EQ("0123456789abcdefXYZ", token);
}

TEST_F(TokenFile, RefusedWhenTheTokenIsUnfit) {
  Write("short", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  std::string token, why;
  EXPECT_FALSE(ReadTokenFile(WideToUtf8(path), sid, &token, &why));
  EXPECT_NE(std::string::npos, why.find("web-token-file")) << why;
  EXPECT_TRUE(token.empty());
}

// Wine keeps no ACL on its files, so the ACLs are checked as they come.
TEST_F(TokenFile, OnlyTheServiceAndAdministratorsMayRead) {
  const struct {
    std::wstring dacl;
    const char* other;  // "" when no one else may read
  } cases[] = {
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + sid + L")", ""},
      {L"D:P(A;;FA;;;BA)(A;;FR;;;BU)", "S-1-5-32-545"},
      {L"D:P(A;;FA;;;BA)(A;;GR;;;WD)", "S-1-1-0"},
      {L"D:P(A;;FA;;;BA)(A;;GA;;;AU)", "S-1-5-11"},
      // writing or denying is no reading; an ACE for children only is none here
      {L"D:P(A;;FA;;;BA)(A;;FW;;;BU)(D;;FR;;;WD)(A;OICIIO;FR;;;BU)", ""},
      {L"D:", ""},
  };
  for (const auto& c : cases) ExpectOthers(DaclLetsOthersRead, c.dacl, c.other);
  std::string who;
  EXPECT_TRUE(DaclLetsOthersRead(nullptr, sid, &who)) << "no DACL at all: everyone";
}

TEST_F(TokenFile, RefusedWhenMissing) {
  std::string token, why;
  EXPECT_FALSE(ReadTokenFile(WideToUtf8(path), sid, &token, &why));
  EXPECT_NE(std::string::npos, why.find(WideToUtf8(path))) << why;
}

// A token that someone else may change is one they may have chosen.
TEST_F(TokenFile, OnlyTheServiceAndAdministratorsMayChange) {
  const struct {
    std::wstring dacl;
    const char* other;  // "" when no one else may change it
  } cases[] = {
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + sid + L")", ""},
      {L"D:P(A;;FA;;;BA)(A;;FW;;;BU)", "S-1-5-32-545"},
      {L"D:P(A;;FA;;;BA)(A;;0x4;;;S-1-5-21-1-2-3-1001)", "S-1-5-21-1-2-3-1001"},  // append only
      {L"D:P(A;;FA;;;BA)(A;;WD;;;AU)", "S-1-5-11"},                                // its ACL
      {L"D:P(A;;FA;;;BA)(A;;WO;;;WD)", "S-1-1-0"},                                 // its owner
      {L"D:P(A;;FA;;;BA)(A;;GW;;;BU)", "S-1-5-32-545"},
      // reading is no writing; an ACE for children only is none here
      {L"D:P(A;;FA;;;BA)(A;;FR;;;" + sid + L")(A;OICIIO;FA;;;BU)", ""},
  };
  for (const auto& c : cases) ExpectOthers(DaclLetsOthersWrite, c.dacl, c.other);
}

// A rollback gives the token file back as it was before the setup made it
// Administrators': its owner, its ACL and whether that ACL inherits. Wine
// keeps neither, so what is asked for is recorded.
std::wstring RestoredOwner, RestoredDacl;
SECURITY_INFORMATION RestoredWhat = 0;
DWORD WINAPI RecordRestore(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PSID, PACL dacl, PACL) {
  RestoredWhat = what;
  wchar_t* text = nullptr;
  RestoredOwner = (what & OWNER_SECURITY_INFORMATION) && owner && ConvertSidToStringSidW(owner, &text) ? text : L"";
  if (text) LocalFree(text);
  text = nullptr;
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  RestoredDacl = ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                                      DACL_SECURITY_INFORMATION, &text, nullptr)
                     ? text
                     : L"";
  if (text) LocalFree(text);
  return ERROR_SUCCESS;
}

TEST_F(TokenFile, ARollbackPutsBackItsOwnerAndAcl) {
  const struct {
    const wchar_t* before;
    const wchar_t* owner;
    const wchar_t* dacl;
    bool inherits;
  } cases[] = {
      // a user's, with what its folder passed on
      {L"O:S-1-5-21-1-2-3-1001D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)(A;ID;FR;;;BU)", L"S-1-5-21-1-2-3-1001",
       L"D:(A;;FA;;;S-1-5-21-1-2-3-1001)(A;ID;FR;;;BU)", true},
      {L"O:BAD:P(A;;FA;;;BA)(A;;FR;;;WD)", L"S-1-5-32-544", L"D:(A;;FA;;;BA)(A;;FR;;;WD)", false},
  };
  Write("0123456789abcdefXYZ\r\n", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  HANDLE file = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SetSecuritySetter(RecordRestore);
  for (const auto& c : cases) {
    RestoredWhat = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RestoreSecurity(file, c.before)) << WideToUtf8(c.before);
    EXPECT_EQ(c.owner, RestoredOwner) << WideToUtf8(c.before);
    EXPECT_EQ(c.dacl, RestoredDacl) << WideToUtf8(c.before);
    EXPECT_EQ(c.inherits, (RestoredWhat & UNPROTECTED_DACL_SECURITY_INFORMATION) != 0) << WideToUtf8(c.before);
    EXPECT_EQ(!c.inherits, (RestoredWhat & PROTECTED_DACL_SECURITY_INFORMATION) != 0) << WideToUtf8(c.before);
  }
  SetSecuritySetter(nullptr);
  CloseHandle(file);
}

// The token file, like every path the service opens, is a full local path:
// \\host\share would log the service on to that host, \x resolves on
// whatever drive is current.
TEST(PathSettings, OnlyFullLocalPaths) {
  const struct {
    const char* path;
    bool local;
  } cases[] = {
      {"C:\\ProgramData\\t.txt", true}, {"d:/t.txt", true},
      {"\\\\host\\share\\t", false}, {"//host/share/t", false},
      {"\\\\?\\UNC\\host\\share\\t", false}, {"\\\\?\\C:\\t", false}, {"\\\\.\\pipe\\t", false},
      {"\\t.txt", false}, {"/t.txt", false}, {"C:t.txt", false}, {"t.txt", false}, {"", false}, {"1:\\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.local, IsLocalAbsolutePath(c.path)) << c.path;
}

}  // namespace
