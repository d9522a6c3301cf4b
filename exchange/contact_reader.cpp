// Telling the format of an input file by its first line.
#include "exchange/contact_reader.h"

#include <cctype>

#include "exchange/csv_reader.h"
#include "exchange/vcard_reader.h"

namespace exchange {

// Skips blank lines, then picks the reader by the first line with text, compared without regard to
// case.
std::unique_ptr<ContactReader> open_contacts(InputLines& lines) {
  std::string first;
  for (;;) {
    if (!lines.next(first)) lines.fail_at(0, "the file is empty");
    if (first.find_first_not_of(" \t") != std::string::npos) break;
  }
  std::string head = first.substr(0, 11);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head == "BEGIN:VCARD") {
    // The vCard reader gets no header argument, so the line goes back for it to read from the
    // input.
    lines.push_back(std::move(first));
    return vcard_reader(lines);
  }
  return csv_reader(lines, std::move(first));
}

}  // namespace exchange
