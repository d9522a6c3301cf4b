// The sync of the address file with a CardDAV address book: new, changed and deleted cards on either
// side reach the other. Each card linked to a server's card remembers that card's href, UID and ETag
// and its own checksum as of the last sync; the vCard the server last had is kept beside it, so what
// the card cannot hold is written back whole.
//
// Its rules: a card changed on both sides since the last sync is kept twice, on both sides: the
// server's version comes in as a second card, and this one goes to the server as a card of its own
// (unless both became the same card); a change beats a delete (the changed card comes back on the
// side that deleted it); every write to the server carries If-Match or If-None-Match, so a change made
// there after the sync read it is left for the next sync, never overwritten; a card held on someone's
// form, or changed here while the sync ran, is left for the next sync and reported. The writes go in
// batches of one transaction each, and every step is done so that a sync cut short anywhere (a stop,
// a kill, a lost server) leaves a state the next sync completes without duplicates: a new card's link
// is written before the card is sent, and the sync token only after everything it lists is in.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "core/address_record.h"
#include "runtime/keyed_file.h"

namespace cardsync {

struct SyncSettings {
  std::string url;               // the address given; empty: the one the data file keeps
  std::string address_book;      // the book's name among several (--address-book), or empty
  std::string password_command;  // empty: KESTROVA_PASSWORD or ~/.netrc
  bool insecure_http = false;
  bool progress = false;         // a progress line on `messages`
  // Called with the href just before each write to the server (tests change the card there then).
  std::function<void(const std::string&)> before_server_write;
};

// The names of the sync's settings in the data file.
inline constexpr const char* kUrlSetting = "url";
inline constexpr const char* kBookSetting = "address book";
inline constexpr const char* kTokenSetting = "sync token";

// Syncs `file` (over `buffer`, not yet open; made when there is none). Lines about single cards
// (conflicts, cards left for the next sync) and the summary go to `report`, failures, notes and
// progress to `messages`. Returns 0 when in step, 3 when done with conflicts, 1 on failure, 130 when
// interrupted.
[[nodiscard]] int sync_cards(runtime::KeyedFile& file, AddressRecord& buffer, const SyncSettings& settings,
                             std::FILE* report, std::FILE* messages);

}  // namespace cardsync
