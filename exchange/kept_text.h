// What the exchange keeps beside a card in the address file (runtime/keyed_file.h's kept text):
// the vCard content lines of what the card cannot hold, so that the export writes every property
// back and a later sync can too. One line per property, in UTF-8, separated by "\n":
//   - a plain content line is a property no card field takes (an e-mail address, a birthday, a
//     third phone); the export writes it after the card's own lines;
//   - a line that begins with a tab stands in for card fields: "\tFIELD=value\t...\tCONTENT LINE",
//     the fields (LAST ... NOTES) with the values they had when the line was kept. The export writes
//     the content line instead of its own line for those fields while they still hold those values
//     (a name with its prefix, a note the card holds cut, a phone with its extension), and its own
//     line once the card has been changed there.
// Plain text in, plain text out: it never reads or writes a file.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/contact.h"

namespace exchange {

// The card fields in record order, by the names kept lines use.
enum class CardField { kLast, kFirst, kStreet, kCity, kState, kZip, kPhone1, kPhone2, kFax, kSecretary, kNotes };
std::string_view card_field_name(CardField f);

struct KeptLine {
  std::vector<std::pair<CardField, std::string>> stands_for;  // empty for a property of its own
  ContentLine line;
};

// A kept content line read: its name (upper case, without group), its TYPE parameters (lower case,
// joined by commas) and its value's components, unescaped.
struct ParsedLine {
  std::string name, types;
  std::vector<std::string> parts;
};
ParsedLine parse_line(std::string_view line);

// The full name the kept lines give a card whose name fields still hold `last` and `first` (UTF-8,
// as the kept lines hold them): the kept FN's, else the kept N's given and family names; empty when
// no kept line stands in for the name.
std::string kept_full_name(const std::vector<KeptLine>& kept, std::string_view last, std::string_view first);

// Appends the kept text of `lines` to `out`.
void append_kept_text(std::string& out, const std::vector<KeptLine>& lines);
// The lines of a kept text (a line it cannot read is taken as a property of its own).
void read_kept_text(std::string_view text, std::vector<KeptLine>& out);

}  // namespace exchange
