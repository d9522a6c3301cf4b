// Matching and listing cards.
#include "exchange/find.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "exchange/address_book.h"
#include "exchange/card_text.h"
#include "exchange/phone_number.h"
#include "runtime/runtime.h"
#include "store/key_value.h"

namespace exchange {

namespace {

// The fold of every code page 437 byte, the key's own fold character by character (a blank folds to
// a space, which the key drops only at its end). Most bytes fold to one byte; a few to up to three.
struct Fold {
  char bytes[4];
  uint8_t size;
};

const std::array<Fold, 256>& fold_table() {
  static const std::array<Fold, 256> table = [] {
    std::array<Fold, 256> t{};
    for (int i = 0; i < 256; ++i) {
      std::string folded = store::key_value(std::string(1, static_cast<char>(i)));
      if (folded.empty()) folded.assign(1, ' ');
      Fold& f = t[static_cast<std::size_t>(i)];
      f.size = static_cast<uint8_t>(std::min<std::size_t>(folded.size(), sizeof f.bytes));
      std::copy_n(folded.begin(), f.size, f.bytes);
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

bool ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

CardMatcher::CardMatcher(const std::string& text) : layout_(address_declaration()) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  fold(to_card_text(t).cp437, folded_);
  reaches_padding_ = !folded_.empty() && folded_.back() == ' ';
  // A match can only begin inside the fold of a byte whose fold holds the text's first byte.
  for (int b = 0; b < 256 && !folded_.empty(); ++b) {
    const Fold& f = fold_table()[static_cast<std::size_t>(b)];
    may_start_[static_cast<std::size_t>(b)] = std::memchr(f.bytes, folded_[0], f.size) != nullptr;
  }
  if (phone_like(t)) {
    digits_ = digits_of(t);
    bool country = t.front() == '+' ? digits_.size() > 1 && digits_[0] == '1' : digits_.size() == 11 && digits_[0] == '1';
    if (country) digits_.erase(0, 1);
  }
}

void CardMatcher::fold(std::string_view field, std::string& out) const {
  const auto& table = fold_table();
  for (char c : field) {
    const Fold& f = table[static_cast<unsigned char>(c)];
    out.append(f.bytes, f.size);
  }
}

// Whether the folded text occurs in the fold of `field` starting inside the fold of field[i].
bool CardMatcher::match_at(std::string_view field, std::size_t i) const {
  const auto& table = fold_table();
  const Fold& head = table[static_cast<unsigned char>(field[i])];
  for (std::size_t offset = 0; offset < head.size; ++offset) {
    std::size_t matched = 0, k = i, within = offset;
    while (matched < folded_.size() && k < field.size()) {
      const Fold& f = table[static_cast<unsigned char>(field[k])];
      if (f.bytes[within] != folded_[matched]) break;
      ++matched;
      if (++within == f.size) {
        within = 0;
        ++k;
      }
    }
    if (matched == folded_.size()) return true;
  }
  return false;
}

bool CardMatcher::in_field(std::string_view field) const {
  for (std::size_t i = 0; i < field.size(); ++i)
    if (may_start_[static_cast<unsigned char>(field[i])] && match_at(field, i)) return true;
  return false;
}

bool CardMatcher::digits_in(std::string_view field) {
  scratch_.clear();
  for (char c : field)
    if (c >= '0' && c <= '9') scratch_ += c;
  return scratch_.find(digits_) != std::string::npos;
}

bool CardMatcher::matches_fields(const Fields& fields) {
  if (folded_.empty()) return false;  // a blank text finds nothing
  for (std::string_view f : fields)
    if (in_field(f)) return true;
  // The name as people say it: "John Smith".
  scratch_.assign(runtime::trim_right(fields[1]));
  scratch_ += ' ';
  scratch_.append(fields[0]);
  if (in_field(scratch_)) return true;
  if (!digits_.empty()) {
    for (std::size_t phone : {6, 7, 8})
      if (digits_in(fields[phone])) return true;
  }
  return false;
}

bool CardMatcher::matches(const AddressRecord& card) {
  return matches_fields({card.LAST.view(), card.FIRST.view(), card.STREET.view(), card.CITY.view(), card.STATE.view(),
                         card.ZIP.view(), card.PHONE1.view(), card.PHONE2.view(), card.FAX.view(),
                         card.SECRETARY.view(), card.NOTES.view()});
}

// Most stored text is ASCII, which is the same bytes in a record, so it is matched as it is; only a
// field with other characters is converted first, as reading it into a record would. Stored ASCII
// lacks the record's trailing padding, which a match can only reach when the text's fold ends in a
// space: then every field is converted.
bool CardMatcher::matches_stored(std::span<const std::string_view> stored) {
  if (folded_.empty()) return false;
  const auto& declared = address_declaration().fields;
  Fields fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view text = i < stored.size() ? stored[i] : std::string_view();
    const auto offset = static_cast<std::size_t>(declared[i].offset), width = static_cast<std::size_t>(declared[i].width);
    if (!reaches_padding_ && ascii(text)) {
      fields[i] = text.substr(0, width);
    } else {
      layout_.set_field(converted_.bytes(), static_cast<int>(i), text);
      fields[i] = std::string_view(converted_.bytes().data() + offset, width);
    }
  }
  return matches_fields(fields);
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

int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const std::string& text, std::FILE* out,
               std::FILE* messages) {
  std::string message;
  if (!open_address_book(file, false, message)) {
    std::fprintf(messages, "kestrova: %s\n", message.c_str());
    return 1;
  }
  // The scan in record-number order reads the file sequentially; the few matches are then put in
  // key order. A card whose stored text cannot match is passed over before it fills the buffer.
  CardMatcher matcher(text);
  struct Found {
    std::string key;
    int64_t number;
    std::string line;
  };
  std::vector<Found> matches;
  // Each part of the file read at once gets a matcher of its own; the card as read into the buffer
  // has the last word.
  auto make_filter = [&text]() -> runtime::KeyedFile::RowFilter {
    auto part = std::make_shared<CardMatcher>(text);
    return [part](std::span<const std::string_view> stored) { return part->matches_stored(stored); };
  };
  file.search(make_filter, [&] {
    if (matcher.matches(buffer))
      matches.push_back({store::key_value(buffer.LAST.view()), file.pointer(), found_line(buffer)});
    return true;
  });
  if (runtime::rt().error_code() != 0) {
    std::fprintf(messages, "kestrova: %s\n", file_error(file).c_str());
    file.close();
    return 1;
  }
  file.close();
  std::sort(matches.begin(), matches.end(),
            [](const Found& a, const Found& b) { return a.key != b.key ? a.key < b.key : a.number < b.number; });
  const std::size_t found = matches.size();
  std::string lines;
  for (const Found& m : matches) lines += m.line + "\n";
  const std::string echoed = printable(text);
  if (found == 0) {
    std::fprintf(out, "no card matches \"%s\"\n", echoed.c_str());
    return 1;
  }
  std::fprintf(out, "%zu %s \"%s\"\n", found, found == 1 ? "card matches" : "cards match", echoed.c_str());
  std::fwrite(lines.data(), 1, lines.size(), out);
  return 0;
}

}  // namespace exchange
