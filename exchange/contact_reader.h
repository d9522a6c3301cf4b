// Reading contacts out of an input file, whatever its format: vCard (2.1, 3.0, 4.0) or CSV with a
// header row. The format is told by the content: a file whose first line begins a vCard is one;
// anything else must have a CSV header that names at least one column the cards can use. What no
// card field takes comes with the contact, to be kept beside its card.
// A reader never writes anything and never lets bad input pass as contacts.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "exchange/contact.h"
#include "exchange/input_lines.h"

namespace exchange {

class ContactReader {
 public:
  virtual ~ContactReader() = default;
  // The next contact; false at the end. Bad input throws BadInput.
  virtual bool next(Contact& contact) = 0;
  virtual const char* format() const = 0;  // "vCard" or "CSV"
  // What the report says once of the whole file, if anything (a character set it was read in).
  virtual std::string file_note() const { return {}; }
};

// Throws BadInput for an empty file and for one that is neither format.
std::unique_ptr<ContactReader> open_contacts(InputLines& lines);

}  // namespace exchange
