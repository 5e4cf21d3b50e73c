#include "daemon/web/web_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include <microhttpd.h>

#include "daemon/common/status_text.h"
#include "daemon/common/status_writer.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_connections.h"
#include "daemon/web/web_request.h"
#include "daemon/web/web_routes.h"
#include "platform/sockets.h"

namespace {
const size_t ConnectionMemoryLimit = 32 * 1024;  // request line and headers must fit
const unsigned ConnectionTimeoutSeconds = 10;

struct Running {
  std::vector<MHD_Daemon*> daemons;
  WebSite site;
};
Running* Page = nullptr;

// Answers made and not yet sent, in bytes, in total (see AnswerBytesLimit).
std::atomic<size_t> AnswerBytes(0);

// Big answers (usage reports) are made one at a time on one thread: made on
// each connection's own thread, each would leave its working memory behind
// in that thread's allocator arena, and 32 clients would hold 32 of them.
struct BigAnswerJob {
  const WebRequest* request;
  WebReply* reply;
  bool done;
};
std::mutex BigAnswerMutex;
std::condition_variable BigAnswerWake;
std::deque<BigAnswerJob*> BigAnswerJobs;
bool BigAnswerStopping = false;
std::thread BigAnswerThread;

void MakeBigAnswers() {
  std::unique_lock<std::mutex> hold(BigAnswerMutex);
  for (;;) {
    BigAnswerWake.wait(hold, [] { return BigAnswerStopping || !BigAnswerJobs.empty(); });
    if (BigAnswerJobs.empty()) return;
    BigAnswerJob* job = BigAnswerJobs.front();
    BigAnswerJobs.pop_front();
    // A stop answers what still waits at once: each report may take seconds,
    // and the listeners' stop waits for every connection.
    const bool stopping = BigAnswerStopping;
    hold.unlock();
    try {
      // Only while there is room left for it: else it would be made only to
      // be thrown away.
      *job->reply = !stopping && AnswerBytes.load() < AnswerBytesLimit ? AnswerWebRequest(*job->request, Page->site)
                                                                      : BusyReply();
    } catch (...) {
      *job->reply = BusyReply();
    }
    hold.lock();
    job->done = true;
    BigAnswerWake.notify_all();
  }
}

WebReply BigAnswerTo(const WebRequest& request) {
  WebReply reply;
  BigAnswerJob job = {&request, &reply, false};
  std::unique_lock<std::mutex> hold(BigAnswerMutex);
  if (BigAnswerStopping) return BusyReply();
  BigAnswerJobs.push_back(&job);
  BigAnswerWake.notify_all();
  BigAnswerWake.wait(hold, [&job] { return job.done; });
  return reply;
}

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

bool TakeAnswerBytes(size_t bytes) {
  size_t held = AnswerBytes.load();
  do {
    if (bytes > AnswerBytesLimit - held) return false;
  } while (!AnswerBytes.compare_exchange_weak(held, held + bytes));
  return true;
}

struct Body {
  std::string text;
  size_t counted;
};

void FreeBody(void* body) {
  Body* held = static_cast<Body*>(body);
  AnswerBytes -= held->counted;
  delete held;
}

// The reply's body handed to the library without a copy, counted until the
// library frees it; over the count, a short 503 instead.
MHD_Response* ResponseOf(WebReply* reply) {
  if (!TakeAnswerBytes(reply->body.capacity())) {
    *reply = BusyReply();
    if (!TakeAnswerBytes(reply->body.capacity())) return nullptr;
  }
  Body* body = new (std::nothrow) Body();
  if (!body) {
    AnswerBytes -= reply->body.capacity();
    return nullptr;
  }
  body->counted = reply->body.capacity();
  body->text.swap(reply->body);
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->text.size(), const_cast<char*>(body->text.data()), &FreeBody, body);
  if (!response) FreeBody(body);
  return response;
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void** requestContext) {
  RequestHeadersDone(connection);
  WebRequest request;
  WebReply reply;
  try {
    request = ReadWebRequest(connection, url, method, *requestContext);
    request.now = static_cast<long long>(std::time(nullptr));
    reply = BigAnswer(request) ? BigAnswerTo(request) : AnswerWebRequest(request, Page->site);
  } catch (...) {
    return MHD_NO;  // out of memory: the library closes the connection
  }
  MHD_Response* response = ResponseOf(&reply);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  for (const auto& header : reply.headers) MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
  const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
  MHD_destroy_response(response);
  return queued;
}

// Before the listeners stop: the reports still waiting are answered busy.
void BeginStoppingBigAnswers() {
  {
    std::lock_guard<std::mutex> hold(BigAnswerMutex);
    BigAnswerStopping = true;
  }
  BigAnswerWake.notify_all();
}

// After the listeners: no request waits for it any more.
void StopBigAnswers() {
  BeginStoppingBigAnswers();
  BigAnswerThread.join();
}

std::string UrlOf(const ListenAddress& address) {
  const std::string text = ListenText({address});
  return (address.https ? "" : "http://") + text + "/";
}

// The certificate's last 30 days: a warning at the start and once a day.
std::mutex ExpiryMutex;
std::condition_variable ExpiryWake;
bool ExpiryStopping = false;
std::thread ExpiryThread;
const long long ExpiryWarningEverySeconds = 24 * 3600;

void WarnOfExpiry(long long notAfter, void (*log)(WebLogLevel, const std::string&)) {
  std::unique_lock<std::mutex> hold(ExpiryMutex);
  long long warnedAt = 0;  // a wake-up that comes early must not warn again
  while (!ExpiryStopping) {
    const long long now = static_cast<long long>(std::time(nullptr));
    long long wait = notAfter - CertificateWarningSeconds - now;
    if (wait <= 0 && warnedAt && now - warnedAt < ExpiryWarningEverySeconds) {
      wait = ExpiryWarningEverySeconds - (now - warnedAt);
    } else if (wait <= 0) {
      warnedAt = now;
      const long long days = (notAfter - now) / (24 * 3600);
      log(WebLogLevel::Warning, notAfter <= now ? "The status page's HTTPS certificate expired on " + UtcTime(notAfter)
                                                : "The status page's HTTPS certificate expires on " +
                                                      UtcTime(notAfter) + ", in " + std::to_string(days) +
                                                      (days == 1 ? " day" : " days"));
      wait = ExpiryWarningEverySeconds;
    }
    ExpiryWake.wait_for(hold, std::chrono::seconds(wait < ExpiryWarningEverySeconds ? wait : ExpiryWarningEverySeconds));
  }
}

void StopExpiryWarnings() {
  if (!ExpiryThread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(ExpiryMutex);
    ExpiryStopping = true;
  }
  ExpiryWake.notify_all();
  ExpiryThread.join();
}

MHD_Daemon* Listen(const ListenAddress& address, const TlsCertificate& tls, std::string* why) {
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
  // A thread per connection: a long report on one does not hold up the
  // metrics on another.
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_AUTO |
                         MHD_USE_ERROR_LOG | (address.ipv6 ? MHD_USE_IPv6 : 0) | (address.https ? MHD_USE_TLS : 0);
  // The TLS options only for an https:// address; MHD_OPTION_ARRAY ends at
  // the first MHD_OPTION_END.
  MHD_OptionItem tlsOptions[] = {
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls.certificatePem.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls.keyPem.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(TlsPriorities)},
      {MHD_OPTION_END, 0, nullptr},
  };
  if (!address.https) tlsOptions[0].option = MHD_OPTION_END;
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, address.port, &AdmitConnection, nullptr, &Answer, nullptr, MHD_OPTION_ARRAY, tlsOptions,
      MHD_OPTION_SOCK_ADDR, socketAddress,
      MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryLimit, MHD_OPTION_CONNECTION_TIMEOUT,
      ConnectionTimeoutSeconds, MHD_OPTION_NOTIFY_CONNECTION, &ConnectionNotice, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &RequestDone, nullptr, MHD_OPTION_URI_LOG_CALLBACK, &SeeRequestLine, nullptr,
      MHD_OPTION_EXTERNAL_LOGGER, &LibraryMessage, nullptr, MHD_OPTION_END);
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
  const bool tls = !setup.tls.fingerprint.empty() && MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES;
  if (tls) {
    page->site.certificateFingerprint = setup.tls.fingerprint;
    page->site.certificateNotAfter = setup.tls.notAfter;
  }
  Page = page;  // before the first request can come
  StartConnectionWatch();
  BigAnswerStopping = false;
  BigAnswerThread = std::thread(MakeBigAnswers);
  std::string urls;
  bool plainBeyondLoopback = false;
  for (const ListenAddress& address : setup.listen) {
    if (address.https && !tls) {
      // Without a certificate the edition said why already.
      if (!setup.tls.fingerprint.empty())
        setup.log(WebLogLevel::Error, "Status page: not on " + ListenText({address}) + ": this build serves no HTTPS");
      continue;
    }
    std::string why;
    MHD_Daemon* daemon = Listen(address, setup.tls, &why);
    if (!daemon) {
      setup.log(WebLogLevel::Warning, "Status page: cannot listen on " + ListenText({address}) + ": " + why);
      continue;
    }
    page->daemons.push_back(daemon);
    urls += (urls.empty() ? "" : " ") + UrlOf(address);
    if (!address.https && !address.loopback) plainBeyondLoopback = true;
  }
  if (page->daemons.empty()) {
    StopBigAnswers();
    StopConnectionWatch();
    Page = nullptr;
    delete page;
    return false;
  }
  setup.log(WebLogLevel::Info, "Status page on " + urls);
  if (plainBeyondLoopback)
    setup.log(WebLogLevel::Warning, "Status page: a plain http:// address beyond loopback: the access token and the "
                                    "table cross the network in the clear (write it https://ADDRESS:PORT)");
  if (!page->site.certificateFingerprint.empty()) {
    const std::string line = "Status page HTTPS certificate: SHA-256 fingerprint " +
                             page->site.certificateFingerprint + ", valid until " +
                             UtcTime(page->site.certificateNotAfter);
    setup.log(WebLogLevel::Info, line);
    SetStatusNote(line);
    MarkStatusChanged();
    ExpiryStopping = false;
    ExpiryThread = std::thread(WarnOfExpiry, page->site.certificateNotAfter, setup.log);
  }
  return true;
}

void StopWebServer() {
  if (!Page) return;
  BeginStoppingBigAnswers();
  for (MHD_Daemon* daemon : Page->daemons) MHD_stop_daemon(daemon);
  StopExpiryWarnings();
  SetStatusNote("");
  StopBigAnswers();
  StopConnectionWatch();
  delete Page;
  Page = nullptr;
}
