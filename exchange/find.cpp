// Matching and listing cards.
#include "exchange/find.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "exchange/address_book.h"
#include "exchange/card_text.h"
#include "exchange/kept_text.h"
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

namespace {

// Calls `each` with the value of every EMAIL line of a kept text (any group), as it is written,
// escapes and all; stops and returns true when `each` does.
template <typename Each>
bool any_address(std::string_view kept, Each each) {
  while (!kept.empty()) {
    const std::size_t end = kept.find('\n');
    std::string_view line = kept.substr(0, end);
    kept = end == std::string_view::npos ? std::string_view() : kept.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.front() == '\t') continue;
    std::string_view name = line.substr(0, std::min(colon, line.find(';')));
    if (auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    constexpr std::string_view kEmail = "EMAIL";
    bool email = name.size() == kEmail.size();
    for (std::size_t i = 0; email && i < name.size(); ++i)
      email = std::toupper(static_cast<unsigned char>(name[i])) == kEmail[i];
    if (email && each(line.substr(colon + 1))) return true;
  }
  return false;
}

// A written value without its escapes, in lower case when `lower`, into `out`.
void unescaped_into(std::string_view value, bool lower, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(value[i]))) : value[i];
  }
}

}  // namespace

std::vector<std::string> kept_addresses(std::string_view kept) {
  std::vector<std::string> out;
  std::string address;
  any_address(kept, [&](std::string_view value) {
    unescaped_into(value, false, address);
    if (!address.empty()) out.push_back(address);
    return false;
  });
  return out;
}

CardMatcher::CardMatcher(const std::string& text) : layout_(address_declaration()) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  for (char c : t) lower_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

// Without a string made per card: most cards are matched against their addresses and rejected.
bool CardMatcher::in_addresses(std::string_view kept) {
  if (lower_.empty() || kept.find(':') == std::string_view::npos) return false;
  return any_address(kept, [this](std::string_view value) {
    unescaped_into(value, true, scratch_);
    return scratch_.find(lower_) != std::string::npos;
  });
}

bool CardMatcher::matches(const AddressRecord& card, std::string_view kept) {
  return matches_fields({card.LAST.view(), card.FIRST.view(), card.STREET.view(), card.CITY.view(), card.STATE.view(),
                         card.ZIP.view(), card.PHONE1.view(), card.PHONE2.view(), card.FAX.view(),
                         card.SECRETARY.view(), card.NOTES.view()}) ||
         in_addresses(kept);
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
  return matches_fields(fields) || (stored.size() > fields.size() && in_addresses(stored[fields.size()]));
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

namespace {

// The display width of a UTF-8 text: its characters (every character a card holds is one cell wide).
std::size_t width_of(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Lines of tab-separated columns, the columns but the last padded with spaces to line up.
std::string aligned(const std::string& lines) {
  std::vector<std::size_t> widths;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    std::string_view line(lines.data() + start, end - start);
    for (std::size_t column = 0;; ++column) {
      std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      if (widths.size() <= column) widths.push_back(0);
      widths[column] = std::max(widths[column], width_of(line.substr(0, tab)));
      line.remove_prefix(tab + 1);
    }
    start = end + 1;
  }
  std::string out;
  start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    std::string_view line(lines.data() + start, end - start);
    for (std::size_t column = 0;; ++column) {
      std::size_t tab = line.find('\t');
      std::string_view cell = line.substr(0, tab);
      if (tab == std::string_view::npos) {
        out.append(cell);
        break;
      }
      out.append(cell);
      out.append(widths[column] - width_of(cell) + 2, ' ');
      line.remove_prefix(tab + 1);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const std::string& text, std::FILE* out,
               std::FILE* messages) {
  FindSettings settings;
  settings.text = text;
  return find_cards(file, buffer, settings, out, messages);
}

int find_cards(runtime::KeyedFile& file, AddressRecord& buffer, const FindSettings& settings, std::FILE* out,
               std::FILE* messages) {
  const std::string& text = settings.text;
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
  std::size_t addresses = 0;
  // Each part of the file read at once gets a matcher of its own; the card as read into the buffer
  // has the last word.
  auto make_filter = [&text]() -> runtime::KeyedFile::RowFilter {
    auto part = std::make_shared<CardMatcher>(text);
    return [part](std::span<const std::string_view> stored) { return part->matches_stored(stored); };
  };
  std::string kept;
  std::vector<KeptLine> kept_lines;
  file.use_kept(&kept);
  file.search(make_filter, [&] {
    if (!matcher.matches(buffer, kept)) return true;
    std::string line;
    if (settings.mutt) {
      // What mutt's query reads: ADDRESS, NAME, then anything else (here the first phone).
      // The name is the whole one kept beside the card where the card shows it otherwise.
      const std::string found = found_line(buffer);
      const std::string name_and_more = found.substr(found.find('\t') + 1);
      std::string name = name_and_more.substr(0, name_and_more.find('\t'));
      const std::string phone = found.substr(0, found.find('\t'));
      const std::vector<std::string> addresses_of_card = kept_addresses(kept);
      if (!addresses_of_card.empty()) {
        read_kept_text(kept, kept_lines);
        const std::string whole =
            kept_full_name(kept_lines, from_card_text(buffer.LAST.trimmed()), from_card_text(buffer.FIRST.trimmed()));
        if (!whole.empty()) name = printable(whole);
      }
      for (const std::string& address : addresses_of_card) {
        line += printable(address) + "\t" + name + "\t" + phone + "\n";
        ++addresses;
      }
      if (line.empty()) return true;
      line.pop_back();
    } else {
      line = found_line(buffer);
    }
    matches.push_back({store::key_value(buffer.LAST.view()), file.pointer(), std::move(line)});
    return true;
  });
  file.use_kept(nullptr);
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
    std::fprintf(out, settings.mutt ? "no card with an e-mail address matches \"%s\"\n" : "no card matches \"%s\"\n",
                 echoed.c_str());
    return 1;
  }
  if (settings.mutt)
    std::fprintf(out, "%zu %s of %zu %s matching \"%s\"\n", addresses, addresses == 1 ? "address" : "addresses", found,
                 found == 1 ? "card" : "cards", echoed.c_str());
  else
    std::fprintf(out, "%zu %s \"%s\"\n", found, found == 1 ? "card matches" : "cards match", echoed.c_str());
  if (settings.aligned && !settings.mutt) lines = aligned(lines);
  std::fwrite(lines.data(), 1, lines.size(), out);
  return 0;
}

}  // namespace exchange
