// A contact as a reader found it in a vCard or CSV file, before it becomes a card: UTF-8 values,
// as many addresses, phones and notes as the file had, each with the vCard content line it came
// from (or one made of the CSV's columns), the properties that have no place on a card at all, and
// what the reader could not read. Readers fill it; the card builder decides what fits and what is
// kept beside the card.
// It never holds code page 437 text nor decides what fits on a card.
#pragma once
#include <string>
#include <vector>

namespace exchange {

// A vCard content line as it is kept beside a card: "[group.]NAME[;params]:value", UTF-8, unfolded,
// with no line end inside and no transfer encoding or character set left to undo.
using ContentLine = std::string;

struct ContactAddress {
  std::string street, city, region, postal_code, country;
  bool preferred = false;
  ContentLine line;
  bool empty() const { return street.empty() && city.empty() && region.empty() && postal_code.empty() && country.empty(); }
};

// What a phone is, as its TYPE (or its CSV column) says: the card's first phone is a work phone,
// its second a home phone.
enum class PhoneKind { kWork, kHome, kFax, kOther };

struct ContactPhone {
  std::string number;
  PhoneKind kind = PhoneKind::kOther;
  ContentLine line;
};

// A value that goes onto one card field if any (the secretary, the note), with its line.
struct ContactText {
  std::string value;
  ContentLine line;
};

// Something the reader could not take in: a property it skipped, a value it read another way.
struct Notice {
  int line = 0;       // of the file
  std::string field;  // the property or column
  std::string what;
  std::string original;
};

struct Contact {
  int line = 0;  // the line of the file on which the contact begins
  std::string last, first;
  ContentLine name_line;                // N
  std::string full_name;                // FN, or the CSV's full name column
  ContentLine full_name_line;
  std::string organisation;             // the first ORG's first part: the name of a company's card
  std::vector<ContactAddress> addresses;
  std::vector<ContactPhone> phones;
  std::vector<ContactText> secretaries, notes;
  // The properties no card field takes, in the file's order, and how the report names each (a
  // property's name, a CSV column's header).
  std::vector<ContentLine> other;
  std::vector<std::string> other_names;
  std::vector<Notice> notices;

  // Empties every value for the next contact; the buffers are kept, as readers fill one contact
  // after another.
  void clear() {
    line = 0;
    last.clear();
    first.clear();
    name_line.clear();
    full_name.clear();
    full_name_line.clear();
    organisation.clear();
    addresses.clear();
    phones.clear();
    secretaries.clear();
    notes.clear();
    other.clear();
    other_names.clear();
    notices.clear();
  }
};

}  // namespace exchange
