// The libcurl easy handle behind a session. Every request starts from a reset handle (libcurl keeps
// its open connections through the reset) and sets each option it needs, so no option of one request
// leaks into the next.
#include "sync/http_session.h"

#include <curl/curl.h>
#include <string.h>

#include <exception>
#include <mutex>

#include "exchange/card_text.h"
#include "exchange/stop_signals.h"
#include "sync/sync_failure.h"

namespace cardsync {

namespace {

// Sends one request at a time over a reused libcurl handle and gathers the answer through
// callbacks: headers go into the response, a 207 body goes piece by piece to the caller's sink,
// and any other body is kept up to a limit. An address is checked before anything is sent.
// Exceptions and stop requests cannot pass through libcurl, so the callbacks record or signal them
// and the send step throws once the transfer has ended. The handle, the response and the sink are
// shared state, so a session must not run two requests at once.
constexpr std::size_t kKeptBody = 1 << 20;
constexpr long kConnectSeconds = 20;
// A server that sends nothing for this long is taken as gone.
constexpr long kStallSeconds = 60;
constexpr const char* kUserAgent = "kestrova/0.1.0";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

struct HttpSession::Impl {
  CURL* curl = nullptr;
  bool insecure_http = false;
  std::optional<std::string> password;
  // Starts as Basic and may change to Digest once. It lives outside the request's own fields so
  // that later requests keep the change.
  long auth = CURLAUTH_BASIC;

  // The request in flight.
  HttpResponse response;
  // Borrowed from the caller of send and valid only while that call runs.
  const BodySink* sink = nullptr;
  std::exception_ptr failure;
  char error[CURL_ERROR_SIZE] = {};

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    std::string_view line(data, size * count);
    HttpResponse& r = impl->response;
    // Starting afresh matters: an ETag or Location of an earlier answer would otherwise be taken
    // for the final one's.
    if (line.rfind("HTTP/", 0) == 0) {
      // A new answer (after a 100 Continue or a login challenge): its own headers only.
      r = HttpResponse{};
      return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    const std::string name = lower(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "etag") r.etag = value;
    else if (name == "location") r.location = value;
    else if (name == "content-type") r.content_type = value;
    else if (name == "www-authenticate") r.auth_schemes.emplace_back(value.substr(0, value.find(' ')));
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    std::string_view piece(data, size * count);
    long status = 0;
    // The response's own status is filled in only after the transfer, so it has to be asked of the
    // handle here.
    curl_easy_getinfo(impl->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 207 && impl->sink != nullptr && *impl->sink) {
      try {
        (*impl->sink)(piece);
      } catch (...) {
        impl->failure = std::current_exception();
        return 0;  // ends the transfer; the failure is thrown once libcurl has returned
      }
      return piece.size();
    }
    std::string& body = impl->response.body;
    // Up to 1048576 bytes are kept; the rest is dropped but still counted as taken, because a
    // smaller return value would make libcurl abort. With 1048570 bytes held, a piece of 10 adds
    // 6.
    if (body.size() < kKeptBody) body.append(piece.substr(0, kKeptBody - body.size()));
    return piece.size();
  }

  static int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl abort the transfer, which lets a stop take effect in the
    // middle of a request.
    return exchange::stop_asked() ? 1 : 0;
  }

  // One exchange with the server; the status of its answer in `response`.
  CURLcode perform(const WebAddress& url, const HttpRequest& request) {
    // The reset also clears the callbacks and the error buffer, so everything below has to be set
    // again for each request, a repeated one included.
    curl_easy_reset(curl);
    response = HttpResponse{};
    failure = nullptr;
    error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.text().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Redirects come back as plain answers, so the caller can compare the origins before asking
    // again.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // This machine is reached directly, never through a proxy of the environment (http_proxy and
    // the like): plain http to it would otherwise carry the password and the cards over the network.
    if (url.loopback()) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Checks the certificate's chain of trust, and the next option that it was issued for this
    // host.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Less than 1 byte a second over the stall time ends the transfer as a timeout, while a slow
    // but steady answer may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // libcurl calls the progress function only when this is off; without it a stop would go
    // unnoticed until the transfer ended.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, auth);
    // A given password is paired with the user named in the address. Without one, libcurl looks in
    // ~/.netrc.
    if (password) {
      const std::string user = url.user();
      curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password->c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    }
    // Setting a body below would make this a POST; the custom name keeps the method that was asked
    // for.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // An empty PUT still has to go out as a request with a body of length 0. libcurl does not copy
    // these bytes, so `request` must outlive the transfer, as it does here.
    if (!request.body.empty() || request.method == "PUT") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    std::unique_ptr<curl_slist, SlistFree> headers;
    auto add = [&headers](const std::string& h) { headers.reset(curl_slist_append(headers.release(), h.c_str())); };
    // A request body goes at once: some servers never answer "Expect: 100-continue".
    add("Expect:");
    if (!request.content_type.empty()) add("Content-Type: " + request.content_type);
    for (const std::string& h : request.headers) add(h);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    CURLcode code = curl_easy_perform(curl);
    // The handle keeps only a pointer to the list, which is freed when this function returns.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return code;
  }

  [[noreturn]] void fail(const WebAddress& url, CURLcode code) const {
    const std::string server = url.with_path("/").shown();
    // The error buffer holds the more exact text but may be empty, in which case the general text
    // for the code is used.
    std::string detail = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    detail = exchange::printable(detail);
    switch (code) {
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        throw SyncFailure(server + " shows a certificate this system does not trust (" + detail + ")");
      case CURLE_OPERATION_TIMEDOUT:
        throw SyncFailure(server + " stopped answering (" + detail + ")");
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
        throw SyncFailure("cannot reach " + server + " (" + detail + ")");
      default:
        throw SyncFailure("the connection to " + server + " failed (" + detail + ")");
    }
  }
};

HttpSession::HttpSession(bool insecure_http, std::optional<std::string> password) : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  // The global setup is for the whole process, so it runs once however many sessions are made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->curl = curl_easy_init();
  if (impl_->curl == nullptr) throw SyncFailure("libcurl cannot start a session");
  impl_->insecure_http = insecure_http;
  impl_->password = std::move(password);
}

HttpSession::~HttpSession() {
  curl_easy_cleanup(impl_->curl);
  // The password's bytes are overwritten before the string gives up its memory; explicit_bzero is
  // a call the compiler may not drop as useless.
  if (impl_->password) explicit_bzero(impl_->password->data(), impl_->password->size());
}

bool HttpSession::allowed(const WebAddress& url, std::string& why) const {
  // Plain http is accepted for this machine itself, or anywhere once the user has asked for it.
  if (url.scheme() == "http" && !url.loopback() && !impl_->insecure_http) {
    why = url.with_path("/").shown() +
          " is another machine reached by plain http, which would send the password and the cards unencrypted: "
          "use https, or give --insecure-http if the network between is yours";
    return false;
  }
  if (impl_->password && url.user().empty()) {
    why = "a password is given but the address names no user: write it as " + url.scheme() + "://NAME@" +
          exchange::printable(url.host()) + "/...";
    return false;
  }
  return true;
}

HttpResponse HttpSession::send(const WebAddress& url, const HttpRequest& request, const BodySink& multistatus) {
  std::string why;
  if (!allowed(url, why)) throw SyncFailure(why);
  Impl& s = *impl_;
  s.sink = &multistatus;
  for (int attempt = 0;; ++attempt) {
    CURLcode code = s.perform(url, request);
    // Looked at before the code: a callback that failed also makes libcurl report a write error,
    // which would hide the real reason.
    if (s.failure) std::rethrow_exception(s.failure);
    // Both conditions are needed, so that only an abort the user asked for counts as an
    // interruption.
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange::stop_asked()) throw exchange::Interrupted{};
    if (code != CURLE_OK) s.fail(url, code);
    // A server that takes Digest only: the same request again with it, and every later one.
    const std::vector<std::string>& schemes = s.response.auth_schemes;
    auto offers = [&schemes](const char* scheme) {
      for (const std::string& x : schemes)
        if (lower(x) == scheme) return true;
      return false;
    };
    // The first attempt alone may switch, so a wrong password under Digest comes back as a 401
    // instead of looping. If Basic is offered as well, the 401 already is the verdict on the
    // login.
    if (s.response.status == 401 && attempt == 0 && s.auth == CURLAUTH_BASIC && offers("digest") && !offers("basic")) {
      s.auth = CURLAUTH_DIGEST;
      continue;
    }
    // The stored response is left moved-from, which does no harm because each request begins by
    // replacing it.
    return std::move(s.response);
  }
}

}  // namespace cardsync
