// The Linux server's token file: only a file of its own user that nobody
// else can read, or systemd's credential in its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/linux/web_page.h"
#include "daemon/web/web_server.h"

namespace {

// Tests how the Linux server reads its web access token: which token files ReadTokenFile accepts
// by mode, length and file type, and the error text it gives otherwise. Also tests when a systemd
// credential directory replaces the file, the default settings path, and StartWebServer refusing a
// non-loopback listener without a token. All files live in one temporary folder, made on first use
// and removed when the process exits.
const char Token[] = "0123456789abcdefXYZ";

// Made once and cached in the static, so every test shares one folder; the atexit handler deletes
// it with everything inside.
std::string Folder() {
  static std::string folder;
  if (folder.empty()) {
    char name[] = "/tmp/trv-token-test.XXXXXX";
    folder = mkdtemp(name);
    std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
  }
  return folder;
}

// Removing first makes the ofstream create a new file, and chmod after writing sets exactly the
// given mode. For example, 0640 leaves group read on.
std::string Write(const std::string& name, const std::string& text, mode_t mode) {
  const std::string path = Folder() + "/" + name;
  std::remove(path.c_str());
  std::ofstream(path.c_str()) << text;
  chmod(path.c_str(), mode);
  return path;
}

TEST(TokenFile, OnlyTheServersOwnPrivateFile) {
  // The trailing newline is not part of the token: the read token must equal Token without it.
  const std::string good = Write("good", std::string(Token) + "\n", 0600);
  const std::string readonly = Write("readonly", Token, 0400);
  const std::string groupReads = Write("group", Token, 0640);
  const std::string othersRead = Write("others", Token, 0604);
  // "abc\n" is counted as 3 characters, so the newline is not counted against the 16-character
  // minimum.
  const std::string shortToken = Write("short", "abc\n", 0600);
  const std::string link = Folder() + "/link";
  unlink(link.c_str());
  // The link points at an accepted file, yet it is refused with the system's link error, so a link
  // is not followed.
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    bool usable;
    const char* why;
  } cases[] = {
      {good, true, ""},
      {readonly, true, ""},
      {groupReads, false, "others may read or change it (chmod 600 it)"},
      {othersRead, false, "others may read or change it (chmod 600 it)"},
      {shortToken, false, "the token must have 16 to 1024 characters, it has 3"},
      {link, false, "Too many levels of symbolic links"},
      {Folder() + "/missing", false, "No such file or directory"},
      {Folder(), false, "not a regular file"},
  };
  for (const auto& c : cases) {
    std::string token, why;
    // A null credentials directory means only the given path is consulted.
    EXPECT_EQ(ReadTokenFile(c.path, nullptr, &token, &why), c.usable) << c.path;
    if (c.usable) {
      EXPECT_EQ(token, Token);
    } else {
      // Every refusal reads "web-token-file <path>: <reason>".
      EXPECT_EQ(why, "web-token-file " + c.path + ": " + c.why);
    }
  }
}

TEST(TokenFile, SystemdCredentialStandsForTheFile) {
  const std::string credentials = Folder() + "/credentials";
  mkdir(credentials.c_str(), 0700);
  const std::string credential = credentials + "/web-token";
  // The credential is readable by others here: systemd's own folder guards it.
  std::ofstream(credential.c_str()) << "fromcredential-0123456789\n";
  chmod(credential.c_str(), 0644);
  std::string token, why;
  // With a non-empty credential in the directory, its content is used, newline dropped, despite
  // mode 0644.
  EXPECT_TRUE(ReadTokenFile(CredentialTokenPath, credentials.c_str(), &token, &why)) << why;
  EXPECT_EQ(token, "fromcredential-0123456789");
  // An empty credential, or the unit's "-" (no file at its path): the file itself counts.
  const std::string good = Write("good", Token, 0600);
  // An empty credential or "-" falls back to the path passed in.
  for (const char* none : {"", "-"}) {
    std::ofstream(credential.c_str(), std::ios::trunc) << none;
    token.clear();
    EXPECT_TRUE(ReadTokenFile(good, credentials.c_str(), &token, &why)) << why;
    EXPECT_EQ(token, Token) << "credential \"" << none << "\"";
  }
  // The credential now holds "-", so a missing file still fails.
  EXPECT_FALSE(ReadTokenFile(Folder() + "/missing", credentials.c_str(), &token, &why));
}

TEST(TokenFile, SettingsPath) {
  EXPECT_EQ(SettingsPath(nullptr), "/etc/trvlicman/trvlicman.conf");
  EXPECT_EQ(SettingsPath(""), "/etc/trvlicman/trvlicman.conf");
  EXPECT_EQ(SettingsPath("/tmp/x.conf"), "/tmp/x.conf");
}

}  // namespace

namespace {
std::vector<std::string> PageLines;
void KeepPageLine(WebLogLevel level, const std::string& line) {
  PageLines.push_back(std::string(level == WebLogLevel::Warning ? "warning: " : "other: ") + line);
}

// Loopback is set by the caller, not derived from the address; the port is fixed at 55580.
ListenAddress Address(const char* address, bool loopback) {
  ListenAddress listen = ListenAddress();
  listen.address = address;
  listen.port = 55580;
  listen.loopback = loopback;
  return listen;
}

// A page that would reach beyond this machine starts only with a token; the
// refusal happens before anything listens, so it needs no namespace.
TEST(WebServerStart, BeyondLoopbackWithoutATokenStartsNothingAndSaysWhy) {
  PageLines.clear();
  WebServerSetup setup;
  setup.listen = {Address("127.0.0.1", true), Address("192.0.2.10", false)};
  setup.host = "host";
  setup.log = KeepPageLine;
  EXPECT_FALSE(StartWebServer(setup));
  ASSERT_EQ(PageLines.size(), 1u);
  // The warning lists every listen address, including the loopback one.
  EXPECT_EQ(PageLines[0], "warning: No status page: web-listen 127.0.0.1:55580 192.0.2.10:55580 reaches beyond "
                          "this machine, and no usable access token is set (web-token-file)");
  StopWebServer();  // a no-op: nothing started
}
}  // namespace
