// From a contact to a card: names, the first (or preferred) address, two phones and a fax, the
// secretary and the note, each converted to code page 437 and cut to its field's width. Nothing is
// lost in silence: every value that did not fit whole, changed its letters, or found no field is
// listed as a loss with its full original value. It never reads or writes a file.
#pragma once
#include <string>
#include <vector>

#include "core/address_record.h"
#include "exchange/contact.h"

namespace exchange {

struct Loss {
  std::string field;     // "LAST", "PHONE2", ... or what had no field ("third phone", "country")
  std::string what;      // "cut to 15 characters", "\"ł\" became \"l\"", "no field for it"
  std::string original;  // the whole value as the file had it (UTF-8)
};

struct BuiltCard {
  AddressRecord card;
  std::vector<Loss> losses;
};

BuiltCard build_card(const Contact& contact);

// How a report names a contact: "Last, First" as the file had it, or "(no name)".
std::string contact_name(const Contact& contact);

}  // namespace exchange
