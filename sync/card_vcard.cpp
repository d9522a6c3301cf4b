// Reading a server's vCard as an import reads one, and writing a card as the export writes it.
#include "sync/card_vcard.h"

#include <cstdio>
#include <memory>

#include "exchange/card_builder.h"
#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/contact_reader.h"
#include "exchange/input_lines.h"
#include "exchange/kept_text.h"
#include "exchange/vcard_reader.h"

namespace cardsync {

namespace {

// Turns a server's vCard into a card with its kept text through the import's reader and builder,
// and back into a vCard through the export's writer. The UID travels apart from the card: one
// direction takes it from the unfolded lines, the other swaps it into the kept text before
// writing.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Where the value of a content line begins: after the first colon outside double quotes.
std::size_t value_start(std::string_view line) {
  // The index returned is that of the colon itself, so callers add 1 to reach the value. In
  // TEL;X="a:b":123 the quoted colon at 8 is skipped and 11 is returned.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// The property's name, upper case, without its group ("item1.TEL;TYPE=cell:..." is "TEL").
std::string name_of(std::string_view line) {
  // The nearer of colon and semicolon ends the name. A missing one is npos, the largest value, so
  // it loses to the other; with neither, the whole line is taken.
  std::string_view head = line.substr(0, std::min(value_start(line), line.find(';')));
  if (auto dot = head.find('.'); dot != std::string_view::npos) head.remove_prefix(dot + 1);
  return upper(head);
}

}  // namespace

std::vector<std::string> content_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    i = end + 1;
    // Only the one blank that marks a fold is dropped: "TEL:12" followed by " 34" gives
    // "TEL:1234". With no line before it, such a line stands by itself.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !out.empty()) out.back().append(line.substr(1));
    else if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

AddressRecord card_of(const std::string& text, const std::string& name, std::string& uid, std::string& kept) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) throw exchange::BadInput(name, 0, "cannot be read");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(in, std::fclose);
  exchange::InputLines lines(in, name);
  std::unique_ptr<exchange::ContactReader> reader = exchange::vcard_reader(lines);
  exchange::Contact contact;
  if (!reader->next(contact)) throw exchange::BadInput(name, 0, "holds no vCard");
  exchange::BuiltCard built = exchange::build_card(contact);
  kept.clear();
  exchange::append_kept_text(kept, built.kept);
  uid.clear();
  // Of several UID lines the last one wins. Working on unfolded lines keeps a long UID whole.
  for (const std::string& line : content_lines(text))
    if (name_of(line) == "UID" && value_start(line) != std::string::npos) uid = line.substr(value_start(line) + 1);
  return built.card;
}

std::string vcard_of(const AddressRecord& card, const std::string& kept, const std::string& uid) {
  std::string text = kept;
  if (!uid.empty()) {
    std::vector<exchange::KeptLine> lines, others;
    exchange::read_kept_text(kept, lines);
    // A line that stands for a card field stays whatever its name. Other UID lines go, so kept
    // "UID:a" with `uid` "b" leaves "UID:b" in its place.
    for (exchange::KeptLine& l : lines)
      if (!l.stands_for.empty() || name_of(l.line) != "UID") others.push_back(std::move(l));
    others.push_back({{}, "UID:" + uid});
    text.clear();
    exchange::append_kept_text(text, others);
  }
  std::string out;
  // vCard 3.0, which every CardDAV server must take (and many phones read no other).
  exchange::VcardWriter(true).card(card, text, out);
  return out;
}

}  // namespace cardsync
