// Finding the address book to sync from the address a user gives, as RFC 6352 (section 7) and
// RFC 6764 (section 6) describe: the address of an address book is used as it is; a principal leads
// to its addressbook-home-set; a server root or any other address leads through
// /.well-known/carddav and the current-user-principal. Of several address books the one named is
// taken, or the first, with a note listing the others; where the home holds none, one is made.
// Redirects are followed within the server only, so the login never goes to another server.
#pragma once
#include <string>
#include <vector>

#include "sync/http_session.h"
#include "sync/web_address.h"

namespace cardsync {

struct AddressBook {
  WebAddress url;
  std::string name;              // its display name, or the last part of its path
  bool sync_collection = false;  // the server offers the sync-collection report (RFC 6578) on it
};

// `wanted`: the display name or last path part of the book to take, or empty. What the user should
// hear (the other books, a book made) goes into `notes`. Throws SyncFailure when no book can be
// found or the one named is not there.
AddressBook discover(HttpSession& session, const WebAddress& start, const std::string& wanted,
                     std::vector<std::string>& notes);

// The address book at `url` itself (no discovery): whether it is one, and what it offers. Throws
// SyncFailure when it is not there or no address book.
AddressBook address_book_at(HttpSession& session, const WebAddress& url);

}  // namespace cardsync
