// What the page takes from a request that the HTTP library has read: the
// path, where it came from, the Host name, the token it carries and the
// query values the page reads; apart from the server, so that any request
// can be tried on it without a port.
#pragma once

#include <microhttpd.h>

#include "daemon/web/web_routes.h"

// The library's URI log callback: sees the request line before the library
// splits the query. A query past the limits is emptied there (the line is
// the library's own writable buffer), so that its keys are never stored;
// the context it returns marks the request for a 414.
void* SeeRequestLine(void*, const char* uri, MHD_Connection*);

// The request as the page answers it (all but `now`); requestContext: what
// SeeRequestLine returned for it.
WebRequest ReadWebRequest(MHD_Connection* connection, const char* url, const char* method, void* requestContext);
