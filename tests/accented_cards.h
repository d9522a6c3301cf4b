// Generated cards with accents in every text field, and with the characters the file formats must
// escape or quote (comma, semicolon, quote, backslash): card n is the same on every call. For the
// round trips of the export and import, in tests and benchmarks.
#pragma once
#include <cstdint>
#include <string>

#include "core/address_record.h"
#include "pc/code_page_437.h"

inline AddressRecord accented_card(int64_t n) {
  static const char* const kLetters[] = {"é", "è", "ê", "ë", "à", "â", "ä", "å", "ç", "ñ", "ö", "ü", "ß", "æ", "Æ", "Ç",
                                         "Ñ", "Ö", "Ü", "É", "ï", "î", "ô", "û", "ÿ", "á", "í", "ó", "ú", "ø"};
  constexpr int kCount = sizeof kLetters / sizeof kLetters[0];
  auto letter = [&](int64_t k) { return std::string(kLetters[k % kCount]); };
  auto number = std::to_string(n);
  auto cp = [](const std::string& utf8) { return pc::utf8_to_cp437(utf8); };
  AddressRecord c;
  c.LAST = cp(letter(n) + "berg-" + number);
  c.FIRST = cp("Zo" + letter(n + 1) + (n % 7 == 0 ? " \"Jo\"" : ""));
  c.STREET = cp(number + " Rue d" + letter(n + 2) + (n % 5 == 0 ? ", Apt; 4" : " Way"));
  c.CITY = cp("Montr" + letter(n + 3) + "al");
  c.STATE = cp(letter(n + 4) + "Q");
  c.ZIP = cp(std::to_string(10000 + n % 90000).substr(0, 4) + letter(n + 5));
  auto phone = [&](int64_t k) {
    std::string d = std::to_string(2000000000 + (n * 7919 + k * 104729) % 7999999999);
    return '(' + d.substr(0, 3) + ")-" + d.substr(3, 3) + "-" + d.substr(6, 4);
  };
  c.PHONE1 = phone(1);
  if (n % 3 != 0) c.PHONE2 = phone(2);
  if (n % 4 == 0) c.FAX = phone(3);
  c.SECRETARY = cp("Ma" + letter(n + 6) + "lle O\\Brien");
  c.NOTES = cp("Caf" + letter(n + 7) + " at 9, " + letter(n + 8) + "; bring " + letter(n + 9));
  return c;
}
