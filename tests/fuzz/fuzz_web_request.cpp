// Any request as the page's HTTP library reads it, from another machine or
// from loopback: the page takes its Authorization header (Bearer, or Basic
// with the token as the password), its Host name and its query values, split
// and percent-decoded by the library, through the server's own reader. A
// request from elsewhere passes only with exactly the token, and a usage
// range the page takes prints back as asked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "daemon/web/web_auth.h"
#include "daemon/web/web_request.h"
#include "daemon/web/web_routes.h"
#include "daemon/web/web_usage.h"

namespace {
const char Token[] = "0123456789abcdefToken";
const long long Now = 1781000000;  // June 2026
MHD_Daemon* Daemon = nullptr;
bool FromLoopback = false;  // where the input's request comes from

void Fail(const char* why, const std::string& text) {
  std::fprintf(stderr, "web request: %s: \"%s\"\n", why, text.c_str());
  std::abort();
}

void Check(const WebRequest& request) {
  if (request.fromLoopback != FromLoopback) Fail("taken as from elsewhere than it came", request.path);
  if (request.fromLoopback && !request.token.empty()) Fail("a token read from loopback", request.token);
  if (!request.nulInQuery) {
    for (const std::string* value : {&request.sort, &request.order, &request.from, &request.to, &request.by})
      if (value->find('\0') != std::string::npos) Fail("a NUL in a value taken", *value);
  }
  WebSite site;
  site.token = Token;
  site.host = "host1";
  if (request.path == "/api/v1/usage" || request.path == "/usage.csv") {
    // No history: what the page would read is checked here instead.
    UsageQuery query;
    std::string problem;
    if (MakeUsageQuery(request.from, request.to, request.by, Now, &query, &problem) &&
        ((!request.from.empty() && query.fromDate != request.from) || (!request.to.empty() && query.toDate != request.to)))
      Fail("a range that prints back otherwise", request.from + " " + request.to);
  }
  if (request.path == "/") return;  // the whole page: slow, and no reader of input in it
  const WebReply reply = AnswerWebRequest(request, site);
  if (!request.fromLoopback && reply.status != 401 && request.token != Token) Fail("let in without the token", request.token);
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
                  size_t*, void** requestContext) {
  WebRequest request = ReadWebRequest(connection, url, method, *requestContext);
  request.now = Now;
  Check(request);
  static char empty[] = "";
  MHD_Response* response = MHD_create_response_from_buffer(0, empty, MHD_RESPMEM_PERSISTENT);
  const MHD_Result queued = MHD_queue_response(connection, 200, response);
  MHD_destroy_response(response);
  return queued;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No port: each input comes over a socket pair handed to the library.
  Daemon = MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Answer, nullptr,
                            MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
                            MHD_OPTION_URI_LOG_CALLBACK, &SeeRequestLine, nullptr, MHD_OPTION_END);
  if (!Daemon) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  // The first byte says where it came from: another machine, or loopback.
  sockaddr_in from;
  std::memset(&from, 0, sizeof from);
  from.sin_family = AF_INET;
  FromLoopback = data[0] & 1;
  from.sin_addr.s_addr = htonl(FromLoopback ? 0x7F000001u : 0xC0000207u);  // 127.0.0.1 or 192.0.2.7
  if (MHD_add_connection(Daemon, pair[1], reinterpret_cast<sockaddr*>(&from), sizeof from) != MHD_YES) std::abort();
  if (write(pair[0], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
  shutdown(pair[0], SHUT_WR);
  char answer[4096];
  for (int round = 0; round < 200; ++round) {
    MHD_run(Daemon);
    pollfd ready = {pair[0], POLLIN, 0};
    if (poll(&ready, 1, 0) == 1 && read(pair[0], answer, sizeof answer) <= 0) break;  // the library closed it
  }
  close(pair[0]);
  return 0;
}
