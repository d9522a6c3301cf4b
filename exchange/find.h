// The look-up: every card with TEXT in any field, without regard to case or accents ("emile" finds
// "Émile"), and phone numbers by their digits alone ("5551234" finds "(212)-555-1234"). Cards in
// key order, one a line, in the three tab-separated columns a mail program's query command reads
// (mutt's query_command): first a line that says how many matched, then for each card
//   PHONE <TAB> FIRST LAST <TAB> street, city ST zip; phone 2 ...; fax ...; secretary ...; notes
// where PHONE is the first phone (empty when the card has none). Tabs and line breaks never occur
// inside a column.
// It never writes to the address file.
#pragma once
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/address_record.h"
#include "runtime/keyed_file.h"
#include "store/record_layout.h"

namespace exchange {

// The line of one card.
std::string found_line(const AddressRecord& card);

// Returns the exit status: 0 when a card matched, 1 when none did or the file failed.
[[nodiscard]] int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const std::string& text, std::FILE* out,
               std::FILE* messages);

// Whether the card holds the text (UTF-8), by the rules above: asked of a card in its record, or of
// the field texts the file stores for it (the answer is the same), so a search of the whole file can
// reject a card before it is converted into a record.
class CardMatcher {
 public:
  explicit CardMatcher(const std::string& text);
  bool matches(const AddressRecord& card);
  // `stored`: the eleven field texts of a card as the address file stores them, in record order.
  bool matches_stored(std::span<const std::string_view> stored);

 private:
  using Fields = std::array<std::string_view, 11>;  // in record order, LAST to NOTES
  bool matches_fields(const Fields& fields);
  void fold(std::string_view field, std::string& out) const;
  bool in_field(std::string_view field) const;
  bool match_at(std::string_view field, std::size_t i) const;
  bool digits_in(std::string_view field);

  std::string folded_;  // the text, folded like the fields
  std::string digits_;  // its digits, when it looks like a phone number
  std::array<bool, 256> may_start_{};
  // Whether a match may reach into a field's padding, so stored texts must be padded first.
  bool reaches_padding_ = false;
  store::RecordLayout layout_;
  AddressRecord converted_{};  // the fields of a stored card that had to be converted
  std::string scratch_;
};

}  // namespace exchange
