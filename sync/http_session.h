// HTTP for the sync, over libcurl: one session per sync, its connections kept open from request to
// request. It checks every address before anything is sent (plain http only to this machine unless
// insecure http is allowed; this machine always directly, past any proxy of the environment),
// verifies TLS against the system's certificates, follows no redirect by itself, logs in with Basic
// (Digest when the server asks for it) and stops at once on Ctrl-C or termination. A password given
// to it is only handed to libcurl: it is never shown, never put in a message and wiped when the
// session ends.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/web_address.h"

namespace cardsync {

struct HttpRequest {
  std::string method = "GET";
  std::vector<std::string> headers;  // "Depth: 1", "If-Match: \"...\""
  std::string body;
  std::string content_type;  // of the body
};

struct HttpResponse {
  long status = 0;
  std::string etag, location, content_type;
  // The first words of the WWW-Authenticate headers: "Basic", "Digest".
  std::vector<std::string> auth_schemes;
  // The body, unless it went to the multistatus sink; its first MiB at most.
  std::string body;
};

// Takes the body of a 207 (Multi-Status) answer as it comes, piece by piece.
using BodySink = std::function<void(std::string_view)>;

class HttpSession {
 public:
  // `password`: the one --password-command or KESTROVA_PASSWORD gave, sent with the address's user;
  // without one, ~/.netrc gives the password (and the user when the address names none).
  HttpSession(bool insecure_http, std::optional<std::string> password);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends the request and returns the answer, whatever its status. Throws SyncFailure when the
  // address may not be used or no answer comes (the server is not there, stops answering, or its
  // certificate is not trusted), and exchange::Interrupted when a stop signal came.
  HttpResponse send(const WebAddress& url, const HttpRequest& request, const BodySink& multistatus = {});

  // Whether the session may send to `url`, and why not.
  bool allowed(const WebAddress& url, std::string& why) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cardsync
