// The XML names of WebDAV (RFC 4918), its collection synchronization (RFC 6578) and CardDAV
// (RFC 6352) that the sync asks for and reads: a namespace and a local name each.
#pragma once
#include <string>
#include <string_view>

namespace cardsync {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCardDav = "urn:ietf:params:xml:ns:carddav";

struct XmlName {
  std::string_view ns, local;
  bool operator==(const XmlName&) const = default;
};

// Properties.
inline constexpr XmlName kResourceType{kDav, "resourcetype"};
inline constexpr XmlName kDisplayName{kDav, "displayname"};
inline constexpr XmlName kGetEtag{kDav, "getetag"};
inline constexpr XmlName kSyncToken{kDav, "sync-token"};
inline constexpr XmlName kSupportedReportSet{kDav, "supported-report-set"};
inline constexpr XmlName kCurrentUserPrincipal{kDav, "current-user-principal"};
inline constexpr XmlName kAddressbookHomeSet{kCardDav, "addressbook-home-set"};
inline constexpr XmlName kAddressData{kCardDav, "address-data"};
// What a resource type or a report list holds.
inline constexpr XmlName kCollection{kDav, "collection"};
inline constexpr XmlName kAddressbook{kCardDav, "addressbook"};
inline constexpr XmlName kSyncCollection{kDav, "sync-collection"};
inline constexpr XmlName kValidSyncToken{kDav, "valid-sync-token"};

}  // namespace cardsync
