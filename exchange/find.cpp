// Matching and listing cards.
#include "exchange/find.h"

#include <array>

#include "exchange/address_book.h"
#include "exchange/card_text.h"
#include "exchange/phone_number.h"
#include "runtime/key_value.h"
#include "runtime/runtime.h"

namespace exchange {

namespace {

// The fold of every code page 437 byte, the key's own fold character by character (a blank folds to
// a space, which the key drops only at its end).
const std::array<std::string, 256>& fold_table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) {
      std::string folded = runtime::key_value(std::string(1, static_cast<char>(i)));
      t[static_cast<std::size_t>(i)] = folded.empty() ? std::string(" ") : folded;
    }
    return t;
  }();
  return table;
}

bool phone_like(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '+' && c != '.' && c != '/') return false;
  }
  return digit;
}

void add_part(std::string& info, const std::string& part) {
  if (part.empty()) return;
  if (!info.empty()) info += "; ";
  info += part;
}

template <std::size_t N>
std::string shown(const runtime::FixedString<N>& f) {
  return from_card_text(f.trimmed());
}

}  // namespace

CardMatcher::CardMatcher(const std::string& text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  fold(to_card_text(t).cp437, folded_);
  if (phone_like(t)) {
    digits_ = digits_of(t);
    bool country = t.front() == '+' ? digits_.size() > 1 && digits_[0] == '1' : digits_.size() == 11 && digits_[0] == '1';
    if (country) digits_.erase(0, 1);
  }
}

void CardMatcher::fold(std::string_view field, std::string& out) const {
  const auto& table = fold_table();
  out.clear();
  for (char c : field) out += table[static_cast<unsigned char>(c)];
}

bool CardMatcher::matches(const AddressRecord& card) {
  const std::string_view fields[] = {card.LAST.view(),   card.FIRST.view(), card.STREET.view(), card.CITY.view(),
                                     card.STATE.view(),  card.ZIP.view(),   card.PHONE1.view(), card.PHONE2.view(),
                                     card.FAX.view(),    card.SECRETARY.view(), card.NOTES.view()};
  for (std::string_view f : fields) {
    fold(f, scratch_);
    if (scratch_.find(folded_) != std::string::npos) return true;
  }
  // The name as people say it: "John Smith".
  std::string name(card.FIRST.trimmed());
  name += ' ';
  name += card.LAST.trimmed();
  fold(name, scratch_);
  if (scratch_.find(folded_) != std::string::npos) return true;
  if (!digits_.empty()) {
    for (std::string_view f : {card.PHONE1.view(), card.PHONE2.view(), card.FAX.view()})
      if (digits_of(f).find(digits_) != std::string::npos) return true;
  }
  return false;
}

std::string found_line(const AddressRecord& card) {
  std::string phone1 = shown(card.PHONE1), phone2 = shown(card.PHONE2);
  bool first_blank = digits_of(card.PHONE1.view()).empty();
  std::string phone = first_blank ? phone2 : phone1;
  std::string first = shown(card.FIRST), last = shown(card.LAST);
  std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;

  std::string place = shown(card.CITY);
  std::string region = shown(card.STATE);
  std::string zip = shown(card.ZIP);
  if (!region.empty()) place += (place.empty() ? "" : " ") + region;
  if (!zip.empty()) place += (place.empty() ? "" : " ") + zip;
  std::string address = shown(card.STREET);
  if (!place.empty()) address += (address.empty() ? "" : ", ") + place;
  std::string info;
  add_part(info, address);
  if (!first_blank && !digits_of(card.PHONE2.view()).empty()) add_part(info, "phone 2 " + phone2);
  if (!digits_of(card.FAX.view()).empty()) add_part(info, "fax " + shown(card.FAX));
  if (std::string s = shown(card.SECRETARY); !s.empty()) add_part(info, "secretary " + s);
  add_part(info, shown(card.NOTES));
  return phone + "\t" + name + "\t" + info;
}

int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const std::string& text, const std::string& book_name,
               std::FILE* out, std::FILE* messages) {
  std::string message;
  if (!open_address_book(file, book_name, false, message)) {
    std::fprintf(messages, "kestrova: %s\n", message.c_str());
    return 1;
  }
  CardMatcher matcher(text);
  std::string lines;
  long found = 0;
  file.read_all(runtime::KeyedFile::Order::kKey, [&] {
    if (matcher.matches(buffer)) {
      lines += found_line(buffer);
      lines += '\n';
      ++found;
    }
    return true;
  });
  if (runtime::rt().error_code() != 0) {
    std::fprintf(messages, "kestrova: %s\n", file_error(book_name).c_str());
    file.close();
    return 1;
  }
  file.close();
  // The text as typed, without any control character that could reach a terminal.
  std::string echoed = text;
  for (char& c : echoed)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (found == 0) {
    std::fprintf(out, "no card matches \"%s\"\n", echoed.c_str());
    return 1;
  }
  std::fprintf(out, "%ld %s \"%s\"\n", found, found == 1 ? "card matches" : "cards match", echoed.c_str());
  std::fwrite(lines.data(), 1, lines.size(), out);
  return 0;
}

}  // namespace exchange
