// The status page, its JSON and its metrics, served read-only over HTTP by
// the unattended editions. The page takes what it shows under MessageGate
// (a copy) and renders and sends outside it, on threads of its own, so that
// no client slows a session.
#pragma once

#include <string>
#include <vector>

#include "daemon/common/settings.h"
#include "daemon/web/web_tls.h"

enum class WebLogLevel { Info, Warning, Error };

struct WebServerSetup {
  // From the settings (web-listen); empty: no page.
  std::vector<ListenAddress> listen;
  // The access token (see web_token.h); needed when any address is not
  // loopback, and then asked of every request that does not come from loopback.
  std::string token;
  // For the https:// addresses, checked (see CheckCertificate); without
  // it (empty fingerprint) they are left out without a word: the edition
  // logged why.
  TlsCertificate tls;
  // What the page shows as this machine's name.
  std::string host;
  // Where the usage history is kept ("" when none is): charted on the page,
  // served as CSV and JSON.
  std::string historyFolder;
  // One line per start, problem or refusal to start; called on any thread,
  // so it must not wait for its output (the editions' log queue does not).
  void (*log)(WebLogLevel level, const std::string& line);
};

// Starts listening on each address. An address that cannot be served (a port
// that is taken, an https:// one without a certificate) gives a warning and
// the others serve. A plain address beyond loopback gives a warning that the
// token crosses the network in the clear. A non-loopback address
// without a token starts nothing and logs why. True when at least one
// address serves. The sessions serve as always, whatever this returns.
bool StartWebServer(const WebServerSetup& setup);

// Stops listening and waits for the page's threads; a no-op when not started.
void StopWebServer();
