// One WebDAV request whose answer is a Multi-Status: sent through the session, its 207 body read as
// it comes and each member handed over; and the words for an answer that refuses what was asked.
// It decides nothing about the answers; it only reads them.
#pragma once
#include <functional>
#include <string>

#include "sync/http_session.h"
#include "sync/multistatus.h"
#include "sync/web_address.h"

namespace cardsync {

struct DavAnswer {
  HttpResponse http;       // status and headers (its body only when it was no 207)
  std::string sync_token;  // of a 207 answer's multistatus, if it had one
};

// Sends `request` to `url`; every DAV:response of a 207 answer goes to `take`.
DavAnswer ask(HttpSession& session, const WebAddress& url, const HttpRequest& request,
              const std::function<void(const DavResponse&)>& take);

// The failure for an answer that refused `what` ("listing the address books"): a login refused,
// access forbidden, nothing there, or the server's own failure, with its status.
[[noreturn]] void refused(const WebAddress& url, const std::string& what, const HttpResponse& answer);

// The Content-Type of every XML request body.
inline constexpr const char* kXmlType = "application/xml; charset=utf-8";

}  // namespace cardsync
