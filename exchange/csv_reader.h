// CSV files with a header row (RFC 4180: quoted fields with doubled quotes and line breaks inside,
// CRLF or LF): this program's own export, and the contact exports of the common mail and phone
// programs, whose columns ("Last Name", "Family Name", "Given Name", "Home Street", "Address 1 -
// City", "Phone 1 - Value", "Business Fax", ...) are mapped by name. A header without a comma may
// use semicolons or tabs instead, as some spreadsheet exports do.
// It never guesses what an unknown column means: such columns are kept beside the card by their
// header's name.
#pragma once
#include <memory>
#include <string>

#include "exchange/contact_reader.h"

namespace exchange {

// `header` is the file's first line, already read from `lines`. Throws BadInput when the header
// names no column a card can use.
std::unique_ptr<ContactReader> csv_reader(InputLines& lines, std::string header);

}  // namespace exchange
