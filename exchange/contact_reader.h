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

// What a reader took from the file for one contact before it is made a contact: the reading and
// the file's structure are done, and what is left needs nothing of the file, so that it may be
// done on another thread. A vCard reader takes the contact's logical lines (the first `count` of
// `lines`, whose buffers are kept for the next contact); a reader that makes the whole contact as
// it reads leaves it in `contact`.
struct ContactSource {
  struct Line {
    int at = 0;             // the file's line it begins on
    bool overlong = false;  // too long to keep: only its name was kept
    std::string text;
  };
  int line = 0;
  std::vector<Line> lines;
  std::size_t count = 0;
  bool converted = false;  // the whole file was made UTF-8 from another set as it was read
  Contact contact;
};

class ContactReader {
 public:
  virtual ~ContactReader() = default;
  // The next contact; false at the end. Bad input throws BadInput.
  bool next(Contact& contact) {
    if (!take(source_)) return false;
    make(source_, contact);
    return true;
  }
  // The two halves of next(): take() reads (in the file's order; bad input throws BadInput);
  // make() reads nothing, throws nothing for bad input and changes nothing of the reader, so that
  // the contacts of several sources may be made at once on other threads.
  virtual bool take(ContactSource& source) = 0;
  virtual void make(ContactSource& source, Contact& contact) const = 0;
  virtual const char* format() const = 0;  // "vCard" or "CSV"
  // What the report says once of the whole file, if anything (a character set it was read in).
  virtual std::string file_note() const { return {}; }

 private:
  ContactSource source_;
};

// Throws BadInput for an empty file and for one that is neither format.
std::unique_ptr<ContactReader> open_contacts(InputLines& lines);

}  // namespace exchange
