// A web address (URL) as the sync uses it: parsed, resolved and taken apart by libcurl's URL API,
// never by hand. Only http and https are addresses here; a password written into an address is
// refused, so that no password can ever be kept with the address in the data file or shown with it.
// It never sends anything.
#pragma once
#include <optional>
#include <string>

namespace cardsync {

class WebAddress {
 public:
  // `text` as a user types it: "https://dav.example.com/", "dav.example.com" (https is assumed),
  // "http://alice@127.0.0.1:5232/alice/". Nullopt, with the reason in `problem`, when it is not one.
  static std::optional<WebAddress> parse(const std::string& text, std::string& problem);

  // `reference` (an href of a server's answer, a Location header) taken relative to this address.
  // Nullopt when it is no http or https address.
  std::optional<WebAddress> resolve(const std::string& reference) const;

  const std::string& text() const { return text_; }  // the whole address, with its user if any
  std::string shown() const;                          // for messages: without the user, made printable
  std::string scheme() const;                         // "http" or "https"
  std::string host() const;                           // as written, IPv6 in brackets
  std::string user() const;                           // decoded; empty when none
  std::string path() const;                           // as the server writes it, "/" at least
  // scheme://host:port, the port always written: two addresses of one origin reach one server.
  std::string origin() const;
  // Whether the host is this machine by its address: localhost, 127.0.0.0/8 or ::1.
  bool loopback() const;
  // The same address with another path (as the server writes it, escapes kept).
  WebAddress with_path(const std::string& path) const;

  bool operator==(const WebAddress& other) const { return text_ == other.text_; }

 private:
  explicit WebAddress(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace cardsync
