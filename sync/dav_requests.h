// The XML bodies of the WebDAV requests the sync sends, written with libxml2's text writer, which
// escapes every text it is given (an href, a sync token): PROPFIND (RFC 4918), sync-collection
// (RFC 6578), addressbook-multiget (RFC 6352) and the extended MKCOL of a new address book (RFC 5689).
// It only writes text; it never sends anything.
#pragma once
#include <string>
#include <vector>

#include "sync/dav_names.h"

namespace cardsync {

std::string propfind_body(const std::vector<XmlName>& properties);
// `token` empty: the first sync, which lists every member.
std::string sync_collection_body(const std::string& token, const std::vector<XmlName>& properties);
// `hrefs` as the server wrote them (paths, escapes kept).
std::string multiget_body(const std::vector<std::string>& hrefs, const std::vector<XmlName>& properties);
std::string make_address_book_body(const std::string& display_name);

}  // namespace cardsync
