// The operations on one address book that a sync needs, over WebDAV and CardDAV: the members changed
// since a sync token (RFC 6578 sync-collection, truncated answers followed up), every member with
// its ETag (PROPFIND Depth 1, for servers without sync-collection), cards fetched in batches
// (addressbook-multiget), and writes that never overwrite a change they have not seen: PUT with
// If-Match (or If-None-Match: * for a new card) and DELETE with If-Match.
// Members are named by their hrefs as absolute paths, in the server's own spelling. It keeps no
// state between calls and decides nothing about what to sync.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sync/discovery.h"
#include "sync/http_session.h"

namespace cardsync {

struct Member {
  std::string href, etag;
};

struct ChangeList {
  std::vector<Member> changed;       // new or changed since the token
  std::vector<std::string> removed;  // gone since the token
  std::string token;                 // the token to ask with next time
};

enum class WriteOutcome {
  kDone,
  kChangedMeanwhile,  // the server's card is not the one we last saw (412 Precondition Failed)
  kGone,              // the server has no card there any more
};

class AddressBookClient {
 public:
  AddressBookClient(HttpSession& session, AddressBook book);
  const AddressBook& book() const { return book_; }

  // The changes since `token` (every member when it is empty) into `out`. False when the server no
  // longer knows the token: the caller then compares every member's ETag instead.
  bool changes_since(const std::string& token, ChangeList& out);
  // Every member and its ETag.
  std::vector<Member> members();
  // The cards at `hrefs`, in batches: each one found to `take` (href, ETag, vCard text), each one
  // the server no longer has to `gone`.
  void fetch(const std::vector<std::string>& hrefs,
             const std::function<void(const std::string&, const std::string&, const std::string&)>& take,
             const std::function<void(const std::string&)>& gone);
  // Writes `vcard` at `href`: over the card of ETag `etag`, or as a new card where `etag` is empty.
  // The card's new ETag into `new_etag` (empty when the server gave none).
  WriteOutcome put(const std::string& href, const std::string& vcard, const std::string& etag, std::string& new_etag);
  // Deletes the card of ETag `etag` at `href`.
  WriteOutcome remove(const std::string& href, const std::string& etag);
  // Where a new card of `uid` is put: "UID.vcf" in the book, the UID escaped as a path part.
  std::string new_href(const std::string& uid) const;

  // Cards per multiget.
  static constexpr std::size_t kFetchBatch = 250;

 private:
  // The member's href as an absolute path, or empty for what is no member (the book itself, a
  // collection inside it, an address elsewhere).
  std::string member_href(const std::string& href) const;
  WebAddress at(const std::string& href) const;

  HttpSession& session_;
  AddressBook book_;
};

}  // namespace cardsync
