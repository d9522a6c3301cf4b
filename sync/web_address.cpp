// Web addresses through libcurl's URL API (curl_url_*), which knows the rules of relative
// references, escapes and IPv6 hosts.
#include "sync/web_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <memory>

#include "exchange/card_text.h"

namespace cardsync {

namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// One part of a parsed address; empty when it has none.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  // libcurl allocates the part, so it is copied and then released with curl_free.
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr) return "";
  std::string out(value);
  curl_free(value);
  return out;
}

// Null when libcurl rejects the text, so callers test the result before use. No scheme is assumed
// here, unlike in parse().
Url parsed(const std::string& text) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

// The address of a parsed URL without its fragment: what is sent and kept.
std::optional<std::string> checked(CURLU* u, std::string& problem) {
  // Both parse() and resolve() pass through here, so an address from a server's answer meets the
  // same rules as one typed by the user.
  const std::string scheme = part(u, CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    problem = "only http and https addresses can be synced";
    return std::nullopt;
  }
  if (!part(u, CURLUPART_PASSWORD).empty()) {
    problem = "a password is never written into the address (it would be kept and shown with it): give it in "
              "~/.netrc, with --password-command or in KESTROVA_PASSWORD";
    return std::nullopt;
  }
  if (part(u, CURLUPART_HOST).empty()) {
    problem = "the address names no server";
    return std::nullopt;
  }
  // Changes the caller's handle: a null value removes the part, and the URL is then put together
  // again without it.
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  return part(u, CURLUPART_URL);
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(const std::string& text, std::string& problem) {
  Url u(curl_url());
  CURLUcode code = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_DEFAULT_SCHEME);
  if (code != CURLUE_OK) {
    problem = std::string("not a web address (") + curl_url_strerror(code) + ")";
    return std::nullopt;
  }
  std::optional<std::string> out = checked(u.get(), problem);
  if (!out) return std::nullopt;
  return WebAddress(*out);
}

std::optional<WebAddress> WebAddress::resolve(const std::string& reference) const {
  Url u = parsed(text_);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string problem;
  std::optional<std::string> out = checked(u.get(), problem);
  if (!out) return std::nullopt;
  return WebAddress(*out);
}

std::string WebAddress::shown() const {
  Url u = parsed(text_);
  if (!u) return exchange::printable(text_);
  // Only this temporary handle loses the user; the stored text keeps it.
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  return exchange::printable(part(u.get(), CURLUPART_URL));
}

std::string WebAddress::scheme() const {
  Url u = parsed(text_);
  return u ? part(u.get(), CURLUPART_SCHEME) : "";
}

std::string WebAddress::host() const {
  Url u = parsed(text_);
  return u ? part(u.get(), CURLUPART_HOST) : "";
}

std::string WebAddress::user() const {
  Url u = parsed(text_);
  // Escapes are decoded, so "alice%40home" gives "alice@home", the form a login needs.
  return u ? part(u.get(), CURLUPART_USER, CURLU_URLDECODE) : "";
}

std::string WebAddress::path() const {
  Url u = parsed(text_);
  std::string p = u ? part(u.get(), CURLUPART_PATH) : "";
  return p.empty() ? "/" : p;
}

std::string WebAddress::origin() const {
  Url u = parsed(text_);
  if (!u) return "";
  return part(u.get(), CURLUPART_SCHEME) + "://" + part(u.get(), CURLUPART_HOST) + ":" +
         part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Judges the written host alone and looks no name up, so another name that leads to this machine
// gives false.
bool WebAddress::loopback() const {
  std::string h = host();
  // Lowers ASCII letters only, whatever the locale, so "LocalHost" matches too.
  for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    in6_addr v6{};
    // inet_pton takes no brackets, so "[::1]" is tried as "::1".
    const std::string inner = h.substr(1, h.size() - 2);
    if (inet_pton(AF_INET6, inner.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
  }
  return false;
}

WebAddress WebAddress::with_path(const std::string& new_path) const {
  Url u = parsed(text_);
  if (!u) return *this;
  // Set without the encoding flag, so that "%20" in a server's path stays as it is and does not
  // become "%2520".
  curl_url_set(u.get(), CURLUPART_PATH, new_path.c_str(), 0);
  // The query belonged to the old path, so it goes with it.
  curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
  return WebAddress(part(u.get(), CURLUPART_URL));
}

}  // namespace cardsync
