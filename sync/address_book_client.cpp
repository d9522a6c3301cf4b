// The requests of the address book operations and how their answers are read.
#include "sync/address_book_client.h"

#include <curl/curl.h>

#include <unordered_set>

#include "sync/dav_names.h"
#include "sync/dav_request.h"
#include "sync/dav_requests.h"
#include "sync/sync_failure.h"

namespace cardsync {

namespace {

// Talks to one CardDAV address book through an HttpSession. Cards are found either with
// changes_since, which asks from a sync token, or with members, which lists the whole book; fetch
// then loads their vCards, and put and remove write single cards. Hrefs in the answers pass
// through member_href, so callers get plain paths inside the book. ETags pass through strong, so
// an empty one can mean the server gave a weak one. Statuses a method does not handle end in
// refused.
constexpr const char* kVcardType = "text/vcard; charset=utf-8";

HttpRequest report(const std::string& body, int depth) {
  HttpRequest r;
  r.method = "REPORT";
  r.headers = {"Depth: " + std::to_string(depth)};
  r.body = body;
  r.content_type = kXmlType;
  return r;
}

// A weak ETag never matches an If-Match: a card known by one is taken as changed on the next sync.
std::string strong(const std::string& etag) { return etag.rfind("W/", 0) == 0 ? std::string() : etag; }

}  // namespace

AddressBookClient::AddressBookClient(HttpSession& session, AddressBook book) : session_(session), book_(std::move(book)) {}

// Resolves an href against the book's address and returns its path, or "" unless it lies below the
// book on the same origin. The slash added to the base keeps out neighbours with a longer name:
// for a book at /dav/book, /dav/book/a.vcf is returned, while /dav/book2/a.vcf, /dav/book itself
// and the sub-collection /dav/book/sub/ give "".
std::string AddressBookClient::member_href(const std::string& href) const {
  std::optional<WebAddress> url = book_.url.resolve(href);
  if (!url || url->origin() != book_.url.origin()) return "";
  std::string path = url->path(), base = book_.url.path();
  if (!base.empty() && base.back() != '/') base += '/';
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path.back() == '/') return "";
  return path;
}

WebAddress AddressBookClient::at(const std::string& href) const { return book_.url.with_path(href); }

// Gathers page after page into `out`, each asked from the token of the one before. False means the
// server refused a token; `out` may then hold earlier pages and is no complete list.
bool AddressBookClient::changes_since(const std::string& token, ChangeList& out) {
  out = ChangeList{};
  std::string asked = token;
  for (;;) {
    bool truncated = false;
    DavAnswer answer = ask(session_, book_.url, report(sync_collection_body(asked, {kGetEtag}), 0), [&](const DavResponse& r) {
      const std::string href = member_href(r.href);
      if (href.empty()) {
        // The book itself with 507: the server sends the rest after the new token (RFC 6578 3.6).
        std::optional<WebAddress> url = book_.url.resolve(r.href);
        if (url && r.status == 507) truncated = true;
        return;
      }
      // A member that is neither 404 nor has an ETag goes into neither list.
      if (r.status == 404) out.removed.push_back(href);
      else if (std::string etag = r.text_of(kGetEtag); !etag.empty()) out.changed.push_back({href, strong(etag)});
    });
    const long status = answer.http.status;
    if (status != 207) {
      // A token the server no longer knows (RFC 6578 3.2: 403 with DAV:valid-sync-token).
      if (!asked.empty() && (status == 403 || status == 409)) return false;
      refused(book_.url, "the list of changes", answer.http);
    }
    if (answer.sync_token.empty()) throw SyncFailure(book_.url.shown() + ": the list of changes came without a sync token");
    // Another page is asked for only if the token moved on: after asking from "5", a cut-off
    // answer with "7" continues from "7", while one with "5" again ends the loop, which would
    // otherwise repeat the same request.
    const bool more = truncated && answer.sync_token != asked;
    asked = answer.sync_token;
    out.token = asked;
    if (!more) return true;
  }
}

std::vector<Member> AddressBookClient::members() {
  std::vector<Member> out;
  HttpRequest r;
  r.method = "PROPFIND";
  r.headers = {"Depth: 1"};
  r.body = propfind_body({kGetEtag});
  r.content_type = kXmlType;
  DavAnswer answer = ask(session_, book_.url, r, [&](const DavResponse& d) {
    const std::string href = member_href(d.href);
    std::string etag = d.text_of(kGetEtag);
    // The test looks at the ETag as sent, so a card with a weak one is still listed, with an empty
    // etag.
    if (!href.empty() && !etag.empty()) out.push_back({href, strong(etag)});
  });
  if (answer.http.status != 207) refused(book_.url, "the list of cards", answer.http);
  return out;
}

// Each distinct href ends in one call of `take` or `gone`, unless a request fails; batches before
// the failure have been delivered by then. The hrefs must have the form member_href returns, or
// the answers will not match them.
void AddressBookClient::fetch(const std::vector<std::string>& hrefs,
                              const std::function<void(const std::string&, const std::string&, const std::string&)>& take,
                              const std::function<void(const std::string&)>& gone) {
  for (std::size_t from = 0; from < hrefs.size(); from += kFetchBatch) {
    const std::vector<std::string> batch(hrefs.begin() + static_cast<std::ptrdiff_t>(from),
                                         hrefs.begin() + static_cast<std::ptrdiff_t>(std::min(hrefs.size(), from + kFetchBatch)));
    std::unordered_set<std::string> unanswered(batch.begin(), batch.end());
    DavAnswer answer =
        ask(session_, book_.url, report(multiget_body(batch, {kGetEtag, kAddressData}), 1), [&](const DavResponse& r) {
          const std::string href = member_href(r.href);
          // Erasing also filters: an answer for a card not asked for, or a second one for the same
          // card, finds nothing to erase and is dropped.
          if (unanswered.erase(href) == 0) return;
          const DavProperty* data = r.property(kAddressData);
          if (r.status == 404 || data == nullptr) gone(href);
          else take(href, strong(r.text_of(kGetEtag)), data->text);
        });
    if (answer.http.status != 207) refused(book_.url, "fetching cards", answer.http);
    // Cards the server passed over in silence count as gone too.
    for (const std::string& href : batch)
      if (unanswered.count(href) != 0) gone(href);
  }
}

// An empty `etag` means create: If-None-Match: * makes the server refuse with 412 if something is
// already stored there. Otherwise If-Match lets the write through only while the server's card is
// still that version.
WriteOutcome AddressBookClient::put(const std::string& href, const std::string& vcard, const std::string& etag,
                                    std::string& new_etag) {
  HttpRequest r;
  r.method = "PUT";
  r.body = vcard;
  r.content_type = kVcardType;
  r.headers = {etag.empty() ? std::string("If-None-Match: *") : "If-Match: " + etag};
  const WebAddress url = at(href);
  HttpResponse answer = session_.send(url, r);
  // Stays empty unless the write succeeds and the answer carries a strong ETag.
  new_etag.clear();
  switch (answer.status) {
    case 200:
    case 201:
    case 204: new_etag = strong(answer.etag); return WriteOutcome::kDone;
    case 412: return WriteOutcome::kChangedMeanwhile;
    case 404:
    case 410:
      // Only a card that was expected to exist can be gone; for a new one, 404 or 410 is a
      // refusal.
      if (!etag.empty()) return WriteOutcome::kGone;
      [[fallthrough]];
    default: refused(url, "storing the card", answer);
  }
}

// With an empty `etag` the request carries no condition and applies to whatever version the server
// has.
WriteOutcome AddressBookClient::remove(const std::string& href, const std::string& etag) {
  HttpRequest r;
  r.method = "DELETE";
  if (!etag.empty()) r.headers = {"If-Match: " + etag};
  const WebAddress url = at(href);
  HttpResponse answer = session_.send(url, r);
  switch (answer.status) {
    case 200:
    case 202:
    case 204: return WriteOutcome::kDone;
    case 404:
    case 410: return WriteOutcome::kGone;
    case 412: return WriteOutcome::kChangedMeanwhile;
    default: refused(url, "deleting the card", answer);
  }
}

// Escaping keeps the UID a single path segment: "a/b" in a book at /dav/book gives
// /dav/book/a%2Fb.vcf.
std::string AddressBookClient::new_href(const std::string& uid) const {
  std::string base = book_.url.path();
  if (base.back() != '/') base += '/';
  char* escaped = curl_easy_escape(nullptr, uid.c_str(), static_cast<int>(uid.size()));
  if (escaped == nullptr) throw SyncFailure("libcurl cannot escape a card's name");
  std::string out = base + escaped + ".vcf";
  curl_free(escaped);
  return out;
}

}  // namespace cardsync
