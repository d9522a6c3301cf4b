// The steps of discovery: PROPFIND Depth 0 on the address (following redirects within the server),
// then on the principal, then PROPFIND Depth 1 on the home to list its address books.
#include "sync/discovery.h"

#include <algorithm>
#include <optional>

#include "exchange/card_text.h"
#include "sync/dav_names.h"
#include "sync/dav_request.h"
#include "sync/dav_requests.h"
#include "sync/sync_failure.h"

namespace cardsync {

namespace {

// Walks from the given address to one address book, asking at each stop what the resource is and
// where it points. A stop that is itself an address book ends the search; otherwise its home set,
// or that of its principal, leads to a listing from which one book is chosen, or made when the
// list is empty. Every Depth 0 question goes through the same redirect-following step, and a
// status that merely means "nothing here" is passed back so that the next address can be tried.
constexpr int kMostRedirects = 5;
constexpr const char* kNewBookPath = "kestrova/";
constexpr const char* kNewBookName = "Cards";

// What one address answered to PROPFIND Depth 0, after redirects: where it ended and its properties
// (nullopt when it answered no Multi-Status: 404, 405 or the like, in `status`).
struct Visit {
  WebAddress url;
  long status = 0;
  // Properties are present only after a 207, so callers test this rather than the status.
  std::optional<DavResponse> self;
};

// One question covers all the ways on: whether this is a book, its name and reports, and the links
// to a home or principal.
const std::vector<XmlName> kProbe = {kResourceType, kDisplayName, kCurrentUserPrincipal, kAddressbookHomeSet,
                                     kSupportedReportSet};
const std::vector<XmlName> kBookProperties = {kResourceType, kDisplayName, kSupportedReportSet};

HttpRequest propfind(int depth, const std::vector<XmlName>& properties) {
  HttpRequest r;
  r.method = "PROPFIND";
  r.headers = {"Depth: " + std::to_string(depth)};
  r.body = propfind_body(properties);
  r.content_type = kXmlType;
  return r;
}

Visit visit(HttpSession& session, WebAddress url) {
  for (int redirects = 0;; ++redirects) {
    std::optional<DavResponse> self;
    // Depth 0 concerns the resource alone, so the first member is taken and later ones are
    // ignored.
    DavAnswer answer = ask(session, url, propfind(0, kProbe), [&self](const DavResponse& r) {
      if (!self) self = r;
    });
    const long status = answer.http.status;
    // A refused login ends the search here, since another address would not mend it. Other
    // refusals are returned to the caller.
    if (status == 401) refused(url, "the login", answer.http);
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect status without a Location cannot be followed and is returned like any other
    // answer.
    if (!redirect || answer.http.location.empty()) return Visit{url, status, status == 207 ? self : std::nullopt};
    std::optional<WebAddress> next = url.resolve(answer.http.location);
    if (!next) throw SyncFailure(url.shown() + " sends us to an address that cannot be used: \"" +
                                 exchange::printable(answer.http.location) + "\"");
    // The session would send the login with the next request too, so a redirect that changes the
    // origin stops here and the user is told which address to give.
    if (next->origin() != url.origin())
      throw SyncFailure(url.shown() + " sends us to another server, " + next->with_path("/").shown() +
                        ", which is not given the login: run the sync with the address " + next->shown());
    // The count starts at 0, so five redirects are followed and the sixth, met when `redirects` is
    // 5, fails.
    if (redirects == kMostRedirects) throw SyncFailure(url.shown() + ": redirected too often");
    url = *next;
  }
}

bool is_address_book(const DavResponse& r) {
  const DavProperty* type = r.property(kResourceType);
  return type != nullptr && type->holds(kAddressbook);
}

// The last part of a path: "/alice/work/" is "work".
std::string last_part(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

AddressBook book_of(const WebAddress& url, const DavResponse& r) {
  AddressBook b{url, r.text_of(kDisplayName), false};
  // A server may give no display name; the path part then serves both in messages and for matching
  // the wanted name.
  if (b.name.empty()) b.name = last_part(url.path());
  const DavProperty* reports = r.property(kSupportedReportSet);
  // Without a report list the book counts as not offering sync-collection.
  b.sync_collection = reports != nullptr && reports->holds(kSyncCollection);
  return b;
}

// The first href of a property, resolved against the address that answered.
std::optional<WebAddress> href_of(const Visit& v, XmlName property) {
  const DavProperty* p = v.self ? v.self->property(property) : nullptr;
  if (p == nullptr || p->hrefs.empty()) return std::nullopt;
  // A relative href is resolved against the address reached after redirects, not the one first
  // asked.
  return v.url.resolve(p->hrefs.front());
}

// The home of the address books the visited address leads to, if any: its own addressbook-home-set,
// or its principal's.
std::optional<WebAddress> home_from(HttpSession& session, const Visit& v) {
  if (std::optional<WebAddress> home = href_of(v, kAddressbookHomeSet)) return home;
  std::optional<WebAddress> principal = href_of(v, kCurrentUserPrincipal);
  if (!principal) return std::nullopt;
  // The principal is asked for its home set only; a principal it names in turn is not followed, so
  // this goes one step deep.
  return href_of(visit(session, *principal), kAddressbookHomeSet);
}

std::vector<AddressBook> books_in(HttpSession& session, const WebAddress& home) {
  std::vector<AddressBook> books;
  DavAnswer answer = ask(session, home, propfind(1, kBookProperties), [&](const DavResponse& r) {
    std::optional<WebAddress> url = home.resolve(r.href);
    // A Depth 1 answer lists the home itself beside its members, so the home's own path is left
    // out. Hrefs that do not resolve and collections that are no address book are passed over.
    if (url && is_address_book(r) && url->path() != home.path()) books.push_back(book_of(*url, r));
  });
  if (answer.http.status != 207) refused(home, "listing the address books", answer.http);
  // In the order of their addresses, so "the first" is the same on every run.
  std::sort(books.begin(), books.end(),
            [](const AddressBook& a, const AddressBook& b) { return a.url.path() < b.url.path(); });
  return books;
}

// A new address book in the home, by an extended MKCOL (RFC 5689).
AddressBook make_book(HttpSession& session, const WebAddress& home) {
  // The path is relative, so the new book's address is worked out from the home's.
  std::optional<WebAddress> url = home.resolve(kNewBookPath);
  if (!url) throw SyncFailure(home.shown() + ": no address for a new address book");
  HttpRequest r;
  r.method = "MKCOL";
  r.body = make_address_book_body(kNewBookName);
  r.content_type = kXmlType;
  HttpResponse answer = session.send(*url, r);
  if (answer.status != 201) refused(*url, "making an address book", answer);
  // The new book is read back, which confirms that the server made an address book and tells
  // whether it offers sync-collection.
  return address_book_at(session, *url);
}

std::string quoted(const AddressBook& b) { return "\"" + exchange::printable(b.name) + "\" (" + b.url.shown() + ")"; }

}  // namespace

AddressBook address_book_at(HttpSession& session, const WebAddress& url) {
  Visit v = visit(session, url);
  // The failure needs only the status, so an otherwise empty answer is built around it. This call
  // does not return, which lets the next line use `self`.
  if (!v.self) refused(v.url, "reading the address book", HttpResponse{v.status, {}, {}, {}, {}, {}});
  if (!is_address_book(*v.self)) throw SyncFailure(v.url.shown() + " is no address book");
  return book_of(v.url, *v.self);
}

AddressBook discover(HttpSession& session, const WebAddress& start, const std::string& wanted,
                     std::vector<std::string>& notes) {
  const std::optional<WebAddress> well_known = start.resolve("/.well-known/carddav");
  // A bare server is asked at its well-known address first; any other address first itself.
  std::vector<WebAddress> tries;
  if (start.path() == "/" && well_known) tries = {*well_known, start};
  else if (well_known) tries = {start, *well_known};
  else tries = {start};
  std::optional<WebAddress> home;
  long last_status = 0;
  for (const WebAddress& at : tries) {
    Visit v = visit(session, at);
    last_status = v.status;
    if (v.self && is_address_book(*v.self)) {
      // An address that is a book leaves no choice, so a wanted name that fits neither its display
      // name nor its last path part is an error, not a reason to look elsewhere.
      if (!wanted.empty() && wanted != book_of(v.url, *v.self).name && wanted != last_part(v.url.path()))
        throw SyncFailure(v.url.shown() + " is the address book \"" + exchange::printable(book_of(v.url, *v.self).name) +
                          "\", not \"" + exchange::printable(wanted) + "\"");
      return book_of(v.url, *v.self);
    }
    // The first address that leads to a home wins. If none does, the loop ends with `home` empty
    // and the last status is reported.
    home = home_from(session, v);
    if (home) break;
  }
  if (!home)
    throw SyncFailure(start.shown() + ": no CardDAV address book found there (no address book, principal or "
                      "address book home; last answer HTTP " + std::to_string(last_status) + ")");
  std::vector<AddressBook> books = books_in(session, *home);
  if (books.empty()) {
    AddressBook made = make_book(session, *home);
    notes.push_back(home->shown() + " held no address book: made " + quoted(made));
    return made;
  }
  if (!wanted.empty()) {
    // Both names count, so "Work" and "work" both find a book shown as "Work" at /alice/work/. If
    // two books match, the one with the lower path is taken.
    for (const AddressBook& b : books)
      if (b.name == wanted || last_part(b.url.path()) == wanted) return b;
    std::string names;
    for (const AddressBook& b : books) names += (names.empty() ? "" : ", ") + quoted(b);
    throw SyncFailure(home->shown() + " holds no address book \"" + exchange::printable(wanted) + "\"; it holds " + names);
  }
  // Without a wanted name the first book is synced. The note names the others, so the choice is
  // not silent.
  if (books.size() > 1) {
    std::string others;
    for (std::size_t i = 1; i < books.size(); ++i) others += (others.empty() ? "" : ", ") + quoted(books[i]);
    notes.push_back(std::to_string(books.size()) + " address books at " + home->shown() + ": syncing " + quoted(books[0]) +
                    "; the others: " + others + " (name one with --address-book NAME)");
  }
  return books.front();
}

}  // namespace cardsync
