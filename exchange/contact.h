// A contact as a reader found it in a vCard or CSV file, before it becomes a card: UTF-8 values,
// as many addresses, phones and notes as the file had, and the values that have no place on a card
// at all. Readers fill it; the card builder decides what fits.
// It never holds code page 437 text nor decides what fits on a card.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace exchange {

struct ContactAddress {
  std::string street, city, region, postal_code, country;
  bool preferred = false;
  bool empty() const { return street.empty() && city.empty() && region.empty() && postal_code.empty() && country.empty(); }
};

struct ContactPhone {
  std::string number;
  bool fax = false;
};

struct Contact {
  int line = 0;  // the line of the file on which the contact begins
  std::string last, first;
  std::string full_name;  // used only when the file gives neither last nor first name
  std::vector<ContactAddress> addresses;
  std::vector<ContactPhone> phones;
  std::vector<std::string> secretaries, notes;
  // Values the card has no field for (a name prefix, a country): what they were and the value.
  std::vector<std::pair<std::string, std::string>> unplaced;

  // Empties every value for the next contact; the buffers are kept, as readers fill one contact
  // after another.
  void clear() {
    line = 0;
    last.clear();
    first.clear();
    full_name.clear();
    addresses.clear();
    phones.clear();
    secretaries.clear();
    notes.clear();
    unplaced.clear();
  }
};

}  // namespace exchange
