/*
 * Turns a request the HTTP library has already parsed into a WebRequest for the routing code.
 * SeeRequestLine runs first, on the raw request line. It blanks a query that is past the limits in
 * place and returns the address of a marker char as the request's context. ReadWebRequest later
 * compares that context with the same address to set queryTooBig. It also reads the client
 * address, the Host header, the token (only for clients beyond loopback) and the five query values
 * the page uses, and leaves `now` at zero for the caller to fill in.
 */
#include "daemon/web/web_request.h"

#include <cstring>

#include "daemon/web/web_auth.h"
#include "daemon/web/web_connections.h"

namespace {
// The request's first context when its query went past the limits.
const char QueryTooBig = 'q';

std::string Value(MHD_Connection* connection, MHD_ValueKind kind, const char* key) {
  const char* value = MHD_lookup_connection_value(connection, kind, key);
  return value ? value : "";
}

// A query value that holds a NUL (%00) is not what it seems: none of the
// page's values has one, so it is refused whole.
bool QueryValue(MHD_Connection* connection, const char* key, std::string* value) {
  const char* data = nullptr;
  size_t size = 0;
  // The length-aware lookup keeps a decoded %00 inside the value, where find can see it. An absent
  // key clears the value and counts as no NUL.
  if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, key, std::strlen(key), &data, &size) != MHD_YES ||
      !data) {
    value->clear();
    return true;
  }
  value->assign(data, size);
  return value->find('\0') == std::string::npos;
}

// The token the request carries: Bearer, else the Basic password.
std::string GivenToken(MHD_Connection* connection) {
  std::string token;
  if (BearerToken(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION), &token)) {
    return token;
  }
  char* password = nullptr;
  // The user name is returned allocated as well, so it is freed even though only the password is
  // used.
  char* user = MHD_basic_auth_get_username_password(connection, &password);
  if (password) token = password;
  MHD_free(user);
  MHD_free(password);
  return token;
}

}  // namespace

void* SeeRequestLine(void*, const char* uri, MHD_Connection*) {
  char* query = const_cast<char*>(std::strchr(uri, '?'));
  if (!query) return nullptr;
  if (QueryWithinLimits(query + 1)) return nullptr;
  // The query is cut to just after "?", so the library still splits off the path but finds no keys
  // to store.
  query[1] = '\0';
  return const_cast<char*>(&QueryTooBig);
}

WebRequest ReadWebRequest(MHD_Connection* connection, const char* url, const char* method, void* requestContext) {
  WebRequest request;
  request.method = method;
  request.path = url;
  const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  request.fromLoopback = client && LoopbackAddress(client->client_addr);
  request.host = Value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (!request.fromLoopback) request.token = GivenToken(connection);
  request.queryTooBig = requestContext == &QueryTooBig;
  // Bitwise | rather than || evaluates every lookup, so all five values are filled in even after
  // one of them fails.
  request.nulInQuery = !QueryValue(connection, "sort", &request.sort) | !QueryValue(connection, "order", &request.order) |
                       !QueryValue(connection, "from", &request.from) | !QueryValue(connection, "to", &request.to) |
                       !QueryValue(connection, "by", &request.by);
  request.now = 0;
  return request;
}
