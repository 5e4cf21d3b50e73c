/*
 * Holds the GnuTLS priority string for the page's TLS and formats times in UTC the way the
 * certificate messages show them.
 */
#include <ctime>

#include "daemon/web/web_tls.h"

// %SERVER_PRECEDENCE makes the server's cipher order win over the client's.
const char TlsPriorities[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-GCM:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:-COMP-ALL:%SERVER_PRECEDENCE";

std::string UtcTime(long long when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm parts;
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}
