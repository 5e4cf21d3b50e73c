#include "daemon/web/web_routes.h"

#include "daemon/web/web_auth.h"
#include "daemon/web/web_render.h"
#include "daemon/web/web_snapshot.h"

namespace {
const char PlainText[] = "text/plain; charset=utf-8";

WebReply Plain(unsigned status, const std::string& body) { return {status, PlainText, body, {}}; }

WebReply Content(const char* contentType, const std::string& body) {
  WebReply reply = {200, contentType, body, {}};
  reply.headers.push_back({"Cache-Control", "no-store"});
  return reply;
}
}  // namespace

WebReply AnswerWebRequest(const WebRequest& request, const std::string& token, const std::string& host) {
  WebReply reply = Plain(404, "Not found\n");
  if (!request.fromLoopback && !TokensEqual(request.token, token)) {
    // No hint of what was wrong: missing, malformed and wrong look alike.
    reply = Plain(401, "Unauthorized\n");
    reply.headers.push_back({"WWW-Authenticate", "Basic realm=\"trvlicman\", charset=\"UTF-8\""});
    reply.headers.push_back({"WWW-Authenticate", "Bearer realm=\"trvlicman\""});
  } else if (request.method != "GET" && request.method != "HEAD") {
    reply = Plain(405, "Method not allowed\n");
    reply.headers.push_back({"Allow", "GET, HEAD"});
  } else if (request.path == "/") {
    const WebSnapshot shot = TakeWebSnapshot(host);
    reply = Content("text/html; charset=utf-8",
                    RenderStatusPage(shot, SortColumnNamed(request.sort.c_str()), request.order == "desc"));
    // The page runs no script and loads nothing: a name that slips through
    // escaping still cannot act.
    reply.headers.push_back({"Content-Security-Policy",
                             "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
                             "frame-ancestors 'none'; base-uri 'none'"});
  } else if (request.path == "/api/v1/status") {
    reply = Content("application/json", RenderStatusJson(TakeWebSnapshot(host)));
  } else if (request.path == "/api/v1/workstations") {
    reply = Content("application/json", RenderWorkstationsJson(TakeWebSnapshot(host)));
  } else if (request.path == "/metrics") {
    reply = Content("text/plain; version=0.0.4; charset=utf-8", RenderMetrics(TakeWebSnapshot(host)));
  }
  reply.headers.push_back({"X-Content-Type-Options", "nosniff"});
  reply.headers.push_back({"Referrer-Policy", "no-referrer"});
  return reply;
}
