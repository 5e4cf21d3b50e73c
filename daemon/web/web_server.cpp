#include "daemon/web/web_server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <microhttpd.h>

#include "daemon/web/web_auth.h"
#include "daemon/web/web_routes.h"
#include "platform/sockets.h"

namespace {
// The library's limits: together they bound what clients can make the page
// hold, whatever they send or fail to read.
const unsigned ConnectionLimit = 64;
const unsigned PerAddressConnectionLimit = 16;
const size_t ConnectionMemoryLimit = 32 * 1024;  // request line and headers must fit
const unsigned ConnectionTimeoutSeconds = 10;

struct Running {
  std::vector<MHD_Daemon*> daemons;
  WebSite site;
};
Running* Page = nullptr;

// The library's own messages during a start, to say why an address failed;
// afterwards they would only repeat what each bad client did.
std::mutex StartMessageMutex;
bool Starting = false;
std::string StartMessage;

void LibraryMessage(void*, const char* format, va_list arguments) {
  std::lock_guard<std::mutex> hold(StartMessageMutex);
  if (!Starting) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  StartMessage = text;
  while (!StartMessage.empty() && (StartMessage.back() == '\n' || StartMessage.back() == '\r')) StartMessage.pop_back();
}

bool LoopbackClient(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return false;
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return reinterpret_cast<const unsigned char*>(&v4->sin_addr)[0] == 127;
  }
  if (address->sa_family == AF_INET6) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, loopback, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
  }
  return false;
}

std::string Value(MHD_Connection* connection, MHD_ValueKind kind, const char* key) {
  const char* value = MHD_lookup_connection_value(connection, kind, key);
  return value ? value : "";
}

// The token the request carries: Bearer, else the Basic password.
std::string GivenToken(MHD_Connection* connection) {
  std::string token;
  if (BearerToken(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION), &token)) {
    return token;
  }
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(connection, &password);
  if (password) token = password;
  MHD_free(user);
  MHD_free(password);
  return token;
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**) {
  WebRequest request;
  WebReply reply;
  try {
    request.method = method;
    request.path = url;
    request.fromLoopback = LoopbackClient(connection);
    if (!request.fromLoopback) request.token = GivenToken(connection);
    request.sort = Value(connection, MHD_GET_ARGUMENT_KIND, "sort");
    request.order = Value(connection, MHD_GET_ARGUMENT_KIND, "order");
    request.from = Value(connection, MHD_GET_ARGUMENT_KIND, "from");
    request.to = Value(connection, MHD_GET_ARGUMENT_KIND, "to");
    request.by = Value(connection, MHD_GET_ARGUMENT_KIND, "by");
    request.now = static_cast<long long>(std::time(nullptr));
    reply = AnswerWebRequest(request, Page->site);
  } catch (...) {
    return MHD_NO;  // out of memory: the library closes the connection
  }
  MHD_Response* response =
      MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  for (const auto& header : reply.headers) MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
  const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
  MHD_destroy_response(response);
  return queued;
}

std::string UrlOf(const ListenAddress& address) {
  return "http://" + ListenText({address}) + "/";
}

MHD_Daemon* Listen(const ListenAddress& address, std::string* why) {
  sockaddr_in v4;
  sockaddr_in6 v6;
  std::memset(&v4, 0, sizeof v4);
  std::memset(&v6, 0, sizeof v6);
  const sockaddr* socketAddress = nullptr;
  if (address.ipv6) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.address.c_str(), &v6.sin6_addr);
    socketAddress = reinterpret_cast<const sockaddr*>(&v6);
  } else {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    inet_pton(AF_INET, address.address.c_str(), &v4.sin_addr);
    socketAddress = reinterpret_cast<const sockaddr*>(&v4);
  }
  {
    std::lock_guard<std::mutex> hold(StartMessageMutex);
    Starting = true;
    StartMessage.clear();
  }
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG |
                         (address.ipv6 ? MHD_USE_IPv6 : 0);
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, address.port, nullptr, nullptr, &Answer, nullptr, MHD_OPTION_SOCK_ADDR, socketAddress,
      MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, PerAddressConnectionLimit,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryLimit, MHD_OPTION_CONNECTION_TIMEOUT,
      ConnectionTimeoutSeconds, MHD_OPTION_EXTERNAL_LOGGER, &LibraryMessage, nullptr, MHD_OPTION_END);
  std::lock_guard<std::mutex> hold(StartMessageMutex);
  Starting = false;
  *why = StartMessage.empty() ? "the HTTP library could not start" : StartMessage;
  return daemon;
}
}  // namespace

bool StartWebServer(const WebServerSetup& setup) {
  if (Page || setup.listen.empty()) return false;
  if (!AllLoopback(setup.listen) && setup.token.empty()) {
    setup.log(WebLogLevel::Warning, "No status page: web-listen " + ListenText(setup.listen) +
                                        " reaches beyond this machine, and no usable access token is set "
                                        "(web-token-file)");
    return false;
  }
  Running* page = new Running();
  page->site.token = setup.token;
  page->site.host = setup.host;
  page->site.historyFolder = setup.historyFolder;
  Page = page;  // before the first request can come
  std::string urls;
  for (const ListenAddress& address : setup.listen) {
    std::string why;
    MHD_Daemon* daemon = Listen(address, &why);
    if (!daemon) {
      setup.log(WebLogLevel::Warning, "Status page: cannot listen on " + ListenText({address}) + ": " + why);
      continue;
    }
    page->daemons.push_back(daemon);
    urls += (urls.empty() ? "" : " ") + UrlOf(address);
  }
  if (page->daemons.empty()) {
    Page = nullptr;
    delete page;
    return false;
  }
  setup.log(WebLogLevel::Info, "Status page on " + urls);
  return true;
}

void StopWebServer() {
  if (!Page) return;
  for (MHD_Daemon* daemon : Page->daemons) MHD_stop_daemon(daemon);
  delete Page;
  Page = nullptr;
}
