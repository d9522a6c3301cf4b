// The look-up: every card with TEXT in any field or in an e-mail address kept beside it, without
// regard to case or accents ("emile" finds "Émile"), and phone numbers by their digits alone
// ("5551234" finds "(212)-555-1234"). Cards in key order, one a line: first a line that says how
// many matched, then for each card three columns
//   PHONE <TAB> FIRST LAST <TAB> street, city ST zip; phone 2 ...; fax ...; secretary ...; notes
// where PHONE is the first phone (empty when the card has none), tab-separated, or lined up with
// spaces for a person at a terminal. For a mail program (mutt's query_command) one line per e-mail
// address kept beside a matching card, and only those cards:
//   ADDRESS <TAB> FIRST LAST <TAB> PHONE
// Tabs and line breaks never occur inside a column.
// It never writes to the address file.
#pragma once
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_record.h"
#include "runtime/keyed_file.h"
#include "store/record_layout.h"

namespace exchange {

// The line of one card.
std::string found_line(const AddressRecord& card);

struct FindSettings {
  std::string text;
  bool mutt = false;     // --format mutt
  bool aligned = false;  // the columns lined up with spaces (for a terminal)
};

// Returns the exit status: 0 when a card matched, 1 when none did or the file failed.
[[nodiscard]] int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const FindSettings& settings,
                             std::FILE* out, std::FILE* messages);
[[nodiscard]] int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const std::string& text, std::FILE* out,
               std::FILE* messages);

// The e-mail addresses among the lines of a kept text, in order.
std::vector<std::string> kept_addresses(std::string_view kept);

// Whether the card holds the text (UTF-8), by the rules above: asked of a card in its record, or of
// the field texts the file stores for it (the answer is the same), so a search of the whole file can
// reject a card before it is converted into a record.
class CardMatcher {
 public:
  explicit CardMatcher(const std::string& text);
  // `kept`: the card's kept text, whose e-mail addresses are matched too.
  bool matches(const AddressRecord& card, std::string_view kept = {});
  // `stored`: the eleven field texts of a card as the address file stores them, in record order,
  // and the card's kept text as a twelfth when there is one.
  bool matches_stored(std::span<const std::string_view> stored);

 private:
  using Fields = std::array<std::string_view, 11>;  // in record order, LAST to NOTES
  bool matches_fields(const Fields& fields);
  void fold(std::string_view field, std::string& out) const;
  bool in_field(std::string_view field) const;
  bool match_at(std::string_view field, std::size_t i) const;
  bool digits_in(std::string_view field);
  bool in_addresses(std::string_view kept);

  std::string folded_;  // the text, folded like the fields
  std::string lower_;   // the text in lower case, as e-mail addresses are matched
  std::string digits_;  // its digits, when it looks like a phone number
  std::array<bool, 256> may_start_{};
  // Whether a match may reach into a field's padding, so stored texts must be padded first.
  bool reaches_padding_ = false;
  store::RecordLayout layout_;
  AddressRecord converted_{};  // the fields of a stored card that had to be converted
  std::string scratch_;
};

}  // namespace exchange
