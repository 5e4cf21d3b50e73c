/*
 * Decides every reply the page gives, apart from the HTTP library. AnswerWebRequest checks a
 * request in a fixed order: loopback Host, token, query limits, NUL, method. Only after those
 * checks does it dispatch by path to the renderers, taking a fresh snapshot per request. The usage
 * routes go through Usage, which reads the history files. The reply builders stack headers:
 * Content adds no-store, Page adds the content policy on top of that, and Download adds an
 * attachment name.
 */
#include "daemon/web/web_routes.h"

#include "daemon/history/local_time.h"
#include "daemon/history/usage.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_render.h"
#include "daemon/web/web_snapshot.h"
#include "daemon/web/web_usage.h"

namespace {
const char PlainText[] = "text/plain; charset=utf-8";
// The pages run no script and load nothing: a name that slips through
// escaping still cannot act.
const char PagePolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

WebReply Plain(unsigned status, const std::string& body) { return {status, PlainText, body, {}}; }

WebReply Content(const char* contentType, const std::string& body) {
  WebReply reply = {200, contentType, body, {}};
  reply.headers.push_back({"Cache-Control", "no-store"});
  return reply;
}

WebReply Page(const std::string& html) {
  WebReply reply = Content("text/html; charset=utf-8", html);
  reply.headers.push_back({"Content-Security-Policy", PagePolicy});
  return reply;
}

WebReply Download(const char* fileName, const std::string& csv) {
  WebReply reply = Content("text/csv; charset=utf-8; header=present", csv);
  reply.headers.push_back({"Content-Disposition", std::string("attachment; filename=\"") + fileName + "\""});
  return reply;
}

// The usage routes: the range from the query ("" values: the last 30 days by
// day), read from the history outside any gate.
WebReply Usage(const WebRequest& request, const WebSite& site) {
  if (site.historyFolder.empty()) return Plain(404, "No usage history is kept (see the server's log)\n");
  // The per-workstation CSV takes no grouping, so "by" is passed as "" whatever the query says.
  const bool workstations = request.path == "/workstations.csv";
  UsageQuery query;
  std::string problem;
  if (!MakeUsageQuery(request.from, request.to, workstations ? "" : request.by, request.now, &query, &problem))
    return Plain(400, problem + "\n");
  if (workstations)
    return Download("workstations.csv", ReadWorkstationUsage(site.historyFolder, query.from, query.to, request.now));
  const std::vector<PeriodFigures> periods = ReadUsage(site.historyFolder, query.from, query.to, query.by, request.now);
  if (request.path == "/usage.csv") return Download("usage.csv", PeriodReportCsv(periods));
  return Content("application/json", RenderUsageJson(query, periods));
}
}  // namespace

WebReply BusyReply() {
  WebReply reply = Plain(503, "Busy: too many answers are waiting to be read; try again shortly\n");
  reply.headers.push_back({"Retry-After", "5"});
  return reply;
}

bool BigAnswer(const WebRequest& request) {
  // This must name the same paths as the usage branch in AnswerWebRequest, or a report would be
  // made on the connection's own thread.
  return request.path == "/api/v1/usage" || request.path == "/usage.csv" || request.path == "/workstations.csv";
}

bool QueryWithinLimits(const char* query) {
  size_t keys = 1, bytes = 0;
  // Keys are counted as one plus the number of '&'. For example, "sort=name&order=desc" is 2 keys
  // and 20 bytes, and an empty query is 1 key and 0 bytes.
  for (const char* c = query; *c; ++c, ++bytes) keys += *c == '&' ? 1 : 0;
  return keys <= QueryKeysLimit && bytes <= QueryBytesLimit;
}

bool LoopbackHostName(const std::string& host) {
  std::string name = host;
  const size_t colon = host.rfind(':');
  // A colon counts as a port separator only when no ']' follows it. In "[::1]" the last colon is
  // inside the brackets, so nothing is stripped. In "[::1]:8080" the name becomes "[::1]". A bare
  // "::1" yields name "::", which is not loopback.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    const std::string port = host.substr(colon + 1);
    // The port must be 1 to 5 digits, so "localhost:" and "localhost:x" are refused outright.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    name = host.substr(0, colon);
  }
  // ASCII-only lowercasing, so "LocalHost" and "LOCALHOST" match.
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

namespace {
// TakeWebSnapshot gets only the host, so the certificate fields are copied in here for the page
// and the metrics. The JSON routes call TakeWebSnapshot directly and carry none.
WebSnapshot SiteSnapshot(const WebSite& site, bool withRows) {
  WebSnapshot shot = TakeWebSnapshot(site.host, withRows);
  shot.certificateFingerprint = site.certificateFingerprint;
  shot.certificateNotAfter = site.certificateNotAfter;
  return shot;
}
}  // namespace

WebReply AnswerWebRequest(const WebRequest& request, const WebSite& site) {
  // This reply stands for any path that passes every check but matches no route.
  WebReply reply = Plain(404, "Not found\n");
  // An empty Host from loopback is let through. Loopback requests never reach the token check, and
  // their token is never read.
  if (request.fromLoopback && !request.host.empty() && !LoopbackHostName(request.host)) {
    reply = Plain(421, "This server answers loopback requests for localhost only\n");
  } else if (!request.fromLoopback && !TokensEqual(request.token, site.token)) {
    // No hint of what was wrong: missing, malformed and wrong look alike.
    reply = Plain(401, "Unauthorized\n");
    reply.headers.push_back({"WWW-Authenticate", "Basic realm=\"trvlicman\", charset=\"UTF-8\""});
    reply.headers.push_back({"WWW-Authenticate", "Bearer realm=\"trvlicman\""});
  } else if (request.queryTooBig) {
    reply = Plain(414, "The query is too long or has too many keys\n");
  } else if (request.nulInQuery) {
    reply = Plain(400, "A query value holds a NUL\n");
  } else if (request.method != "GET" && request.method != "HEAD") {
    reply = Plain(405, "Method not allowed\n");
    reply.headers.push_back({"Allow", "GET, HEAD"});
  } else if (request.path == "/") {
    const WebSnapshot shot = SiteSnapshot(site, true);
    const UsageCharts charts = site.historyFolder.empty() ? UsageCharts() : ReadUsageCharts(site.historyFolder, request.now);
    // Only the exact value "desc" sorts descending; anything else, including "", sorts ascending.
    reply = Page(RenderStatusPage(shot, SortColumnNamed(request.sort.c_str()), request.order == "desc",
                                  site.historyFolder.empty() ? nullptr : &charts));
  } else if (request.path == "/report") {
    reply = Page(RenderReportPage(site.host, request.now, !site.historyFolder.empty()));
  } else if (request.path == "/api/v1/status") {
    reply = Content("application/json", RenderStatusJson(TakeWebSnapshot(site.host, false)));
  } else if (request.path == "/api/v1/workstations") {
    reply = Content("application/json", RenderWorkstationsJson(TakeWebSnapshot(site.host)));
  } else if (request.path == "/metrics") {
    reply = Content("text/plain; version=0.0.4; charset=utf-8", RenderMetrics(SiteSnapshot(site, false)));
  } else if (request.path == "/api/v1/usage" || request.path == "/usage.csv" || request.path == "/workstations.csv") {
    reply = Usage(request, site);
  }
  // These two headers go on every reply, errors and 404 included.
  reply.headers.push_back({"X-Content-Type-Options", "nosniff"});
  reply.headers.push_back({"Referrer-Policy", "no-referrer"});
  return reply;
}
