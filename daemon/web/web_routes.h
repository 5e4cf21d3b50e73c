// What the page answers a request: the decisions (method, access, route)
// apart from the HTTP library, so that they can be tested without a socket.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct WebRequest {
  std::string method;
  std::string path;   // without the query
  bool fromLoopback;
  // The Host header ("" when none): a request from loopback must name
  // loopback, or a page from elsewhere that renamed its site to this
  // machine's loopback address could read the answers.
  std::string host;
  bool queryTooBig = false;  // past the server's limits on keys or bytes
  bool nulInQuery = false;   // a value the page reads holds a NUL (%00)
  // The token the request carries (Bearer, or the Basic password); empty: none.
  std::string token;
  std::string sort;   // the "sort" and "order" query values ("" when absent)
  std::string order;
  std::string from;   // the usage report's "from", "to" and "by" query values
  std::string to;
  std::string by;
  long long now;      // when it came (seconds since 1970)
};

struct WebReply {
  unsigned status;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

struct WebSite {
  // The configured access token ("" when none: then the page listens on
  // loopback only, and every request comes from there).
  std::string token;
  std::string host;           // what the page shows as this machine's name
  std::string historyFolder;  // "" when no usage history is kept
  // The HTTPS certificate's SHA-256 fingerprint and end ("" and 0: none).
  std::string certificateFingerprint;
  long long certificateNotAfter = 0;
};

WebReply AnswerWebRequest(const WebRequest& request, const WebSite& site);

// Answers made and waiting for their clients to read them, in total: past
// it, requests get BusyReply until others are read.
const size_t AnswerBytesLimit = 64 * 1024 * 1024;

// 503, try again in a few seconds.
WebReply BusyReply();

// A usage report: big, made one at a time.
bool BigAnswer(const WebRequest& request);

// The page's queries have a few short values; the HTTP library keeps each
// key in the connection's small memory, and a query whose keys do not fit
// leaves the request stuck until the time-out. False for a query (the text
// after "?") with more keys or bytes than these.
const size_t QueryKeysLimit = 64;
const size_t QueryBytesLimit = 4096;
bool QueryWithinLimits(const char* query);

// "localhost", "127.0.0.1" or "[::1]", each with or without ":port".
bool LoopbackHostName(const std::string& host);
