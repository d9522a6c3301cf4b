// Cards and the vCards of a CardDAV server, through exchange/'s vCard reader, card builder and
// writer. A server's vCard is read into a card as an import reads it. A card is written back over
// the vCard it came from, which the data file keeps beside it: every line of that vCard stays as it
// was, except the lines of the fields the card changed since, so a property the card cannot hold (an
// e-mail address, a third phone, ORG, BDAY, any other) and a value the card holds cut go back whole.
// It never sends anything nor touches the data file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/address_record.h"

namespace cardsync {

// The logical lines of a vCard text: folded lines joined, line ends (CRLF or LF) removed.
std::vector<std::string> content_lines(std::string_view text);

// The card of a vCard text, and its UID ("" when it has none). Throws exchange::BadInput (naming
// `name`) when the text is no vCard the reader can read.
AddressRecord card_of(const std::string& text, const std::string& name, std::string& uid);

// The vCard of a card that has none yet: the writer's vCard 4.0 with the UID.
std::string new_vcard(const AddressRecord& card, const std::string& uid);

// The vCard `base` (as the server last had it) with the fields in which `card` differs from it
// written anew, and the UID `uid` where it is not empty (a copy that goes to the server as a card
// of its own). `base` must be readable (card_of).
std::string written_back(const std::string& base, const AddressRecord& card, const std::string& uid = "");

}  // namespace cardsync
