// Cards and the vCards of a CardDAV server, through exchange/'s vCard reader, card builder and
// writer. A server's vCard is read into a card and the kept text beside it exactly as an import
// reads a file; a card goes to the server as the export writes it, with every property kept beside
// it and the server's own lines for the fields the card did not change, so a property the card
// cannot hold (an e-mail address, a third phone, ORG, BDAY, any other) and a value the card holds
// cut go back whole. It never sends anything nor touches the data file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/address_record.h"

namespace cardsync {

// The logical lines of a vCard text: folded lines joined, line ends (CRLF or LF) removed.
std::vector<std::string> content_lines(std::string_view text);

// The card of a vCard text, its kept text (what the card cannot hold) and its UID ("" when it has
// none). Throws exchange::BadInput (naming `name`) when the text is no vCard the reader can read.
AddressRecord card_of(const std::string& text, const std::string& name, std::string& uid, std::string& kept);

// The vCard 3.0 of `card` with the kept text `kept` beside it; with `uid` as its UID where `uid`
// is not empty (a card new to the server, or a copy that goes there as a card of its own).
std::string vcard_of(const AddressRecord& card, const std::string& kept, const std::string& uid);

}  // namespace cardsync
