// A Multi-Status request and the messages for refusals.
#include "sync/dav_request.h"

#include "sync/sync_failure.h"

namespace cardsync {

// Feeds a 207 body to a parser while the transfer runs, so `take` may already have seen members
// when a later piece makes the request fail. Other statuses are returned unjudged; callers hand
// those they cannot use to the second function, which throws in every case.
DavAnswer ask(HttpSession& session, const WebAddress& url, const HttpRequest& request,
              const std::function<void(const DavResponse&)>& take) {
  MultistatusParser parser(take);
  auto named = [&url](const BadAnswer& e) { return SyncFailure(url.shown() + ": " + e.what()); };
  DavAnswer answer;
  answer.http = session.send(url, request, [&](std::string_view piece) {
    try {
      parser.feed(piece);
    } catch (const BadAnswer& e) {
      // This leaves the body callback, where the session holds it until libcurl has returned and
      // then throws it on.
      throw named(e);
    }
  });
  // Only a 207 body went through the parser, so only then is there an end to check and a token to
  // read.
  if (answer.http.status == 207) {
    try {
      parser.finish();
    } catch (const BadAnswer& e) {
      throw named(e);
    }
    answer.sync_token = parser.sync_token();
  }
  return answer;
}

void refused(const WebAddress& url, const std::string& what, const HttpResponse& answer) {
  const std::string status = " (HTTP " + std::to_string(answer.status) + ")";
  switch (answer.status) {
    case 401:
      throw SyncFailure(url.with_path("/").shown() + " refused the login" + status +
                        ": check the user name in the address and the password given by ~/.netrc, "
                        "--password-command or KESTROVA_PASSWORD");
    case 403: throw SyncFailure(url.shown() + ": the server forbids " + what + status);
    case 404:
    case 410: throw SyncFailure(url.shown() + ": there is nothing at this address" + status);
    case 507: throw SyncFailure(url.shown() + ": the server has no room for " + what + status);
    default:
      throw SyncFailure(url.shown() + ": " + what + " failed" + status);
  }
}

}  // namespace cardsync
