// The sync's link of a card to a card of a CardDAV server, as the data file keeps it (format 3).
// A plain value: nothing here reads or writes a file.
#pragma once
#include <cstdint>
#include <string>

namespace store {

// The sync's link of a card to a card of a CardDAV server (format 3): the server's href, the card's
// UID and the ETag of the server's card as last seen, and `base`, the checksum of the card as it was
// then (a card whose checksum differs was changed here since). A link outlives its card, so the sync
// can tell a card deleted here from one it never had.
struct SyncLink {
  int64_t number = 0;
  std::string href, uid, etag, base;
  bool operator==(const SyncLink&) const = default;
};

}  // namespace store
