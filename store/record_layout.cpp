// The conversions between record buffer and stored field text, and the key value of a record.
#include "store/record_layout.h"

#include <algorithm>

#include "pc/code_page_437.h"
#include "store/key_value.h"

namespace store {

// Only the first colon splits, so "A:B:C" gives "B:C", and a name without a colon comes back
// whole. The result views the caller's characters and must not outlive them.
std::string_view RecordLayout::bare_name(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string RecordLayout::field_text(std::span<const char> record, int i) const {
  std::string out;
  field_text(record, i, out);
  return out;
}

void RecordLayout::field_text(std::span<const char> record, int i, std::string& out) const {
  const FieldDeclaration& f = decl_.fields.at(static_cast<std::size_t>(i));
  std::string_view bytes(record.data() + f.offset, static_cast<std::size_t>(f.width));
  // For "AB  " the last non-space is at 1, so two bytes are kept. An all-blank field finds npos,
  // and npos + 1 wraps to 0, which gives empty text.
  pc::cp437_to_utf8(bytes.substr(0, bytes.find_last_not_of(' ') + 1), out);
}

void RecordLayout::set_field(std::span<char> record, int i, std::string_view text) const {
  const FieldDeclaration& f = decl_.fields.at(static_cast<std::size_t>(i));
  auto width = static_cast<std::size_t>(f.width);
  auto out = record.begin() + f.offset;
  // ASCII is the same in UTF-8 and code page 437, and most of a card is ASCII.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Conversion comes before the cut because the width counts code page 437 bytes: an accented
  // letter takes two bytes in UTF-8 but one in the record.
  std::string converted = ascii ? std::string() : pc::utf8_to_cp437(text);
  std::string_view bytes = ascii ? text : std::string_view(converted);
  // Longer text is cut here and shorter text padded below, so exactly the field's width is written
  // and no old bytes remain.
  std::size_t n = std::min(bytes.size(), width);
  std::copy_n(bytes.begin(), n, out);
  std::fill(out + static_cast<std::ptrdiff_t>(n), out + static_cast<std::ptrdiff_t>(width), ' ');
}

std::string RecordLayout::key_of(std::span<const char> record) const {
  const FieldDeclaration& f = decl_.fields.at(static_cast<std::size_t>(decl_.key_field));
  return key_value(std::string_view(record.data() + f.offset, static_cast<std::size_t>(f.width)));
}

}  // namespace store
