// From a contact to a card: names, the first (or preferred) address, a work phone, a home phone
// and a fax, the secretary and the note, each converted to code page 437 and cut to its field's
// width; and the kept text beside the card (kept_text.h) with everything the card cannot hold: the
// properties no field takes, further addresses and phones, and the contact's own lines for the
// fields where the export would not write the same (a name prefix, the whole of a cut note, a
// country). Nothing is lost in silence: a value the card shows otherwise than the file had it is
// listed with its full original value, once per field. It never reads or writes a file.
#pragma once
#include <string>
#include <vector>

#include "core/address_record.h"
#include "exchange/contact.h"
#include "exchange/kept_text.h"

namespace exchange {

struct Loss {
  std::string field;     // "LAST", "PHONE2", ... or the property ("TEL", "ORG")
  std::string what;      // "cut to 15 characters, kept whole beside the card", "\"ł\" became \"l\""
  std::string original;  // the whole value as the file had it (UTF-8)
  int line = 0;          // of the file, when not the contact's first
};

struct BuiltCard {
  AddressRecord card;
  std::vector<Loss> losses;
  std::vector<KeptLine> kept;
  // How the report names the kept lines that no card field stands behind ("EMAIL", "further
  // address"), each once.
  std::vector<std::string> kept_names;
  std::string country;  // of the address on the card, which has no field for it
};

BuiltCard build_card(const Contact& contact);

// How a report names a contact: "Last, First" as the file had it, or "(no name)".
std::string contact_name(const Contact& contact);

}  // namespace exchange
