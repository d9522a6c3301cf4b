// The vCard writer. Each content line is appended to the output as it is, then folded in place in
// the rare case that it is longer than 75 octets.
#include <string_view>

#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

constexpr std::size_t kLineOctets = 75;

// Appends `line` and its line end, folded so that no line is longer than 75 octets and no fold
// falls inside a UTF-8 character; every continuation line starts with a space.
void put_line(std::string& out, std::string_view line) {
  if (line.empty()) return;
  std::size_t limit = kLineOctets;
  while (line.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    limit = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

// Whether a content line is of property `name` (upper case; any group): "item1.TEL;TYPE=cell:..."
// is a TEL.
bool of_property(std::string_view line, std::string_view name) {
  std::size_t end = line.find_first_of(";:");
  std::string_view head = line.substr(0, end);
  if (auto dot = head.find('.'); dot != std::string_view::npos) head.remove_prefix(dot + 1);
  if (head.size() != name.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i] >= 'a' && head[i] <= 'z' ? static_cast<char>(head[i] - 'a' + 'A') : head[i];
    if (c != name[i]) return false;
  }
  return true;
}

// The kept line of property `name` (any, when empty) that stands in for `fields` while the card
// still holds the values it was kept with, else null.
const KeptLine* standing_in(const std::vector<KeptLine>& kept, std::string_view name,
                            std::initializer_list<CardField> fields, const std::string (&values)[11]) {
  for (const KeptLine& k : kept) {
    if (k.stands_for.size() != fields.size() || (!name.empty() && !of_property(k.line, name))) continue;
    bool same = true;
    std::size_t i = 0;
    for (CardField f : fields) {
      const auto& [field, value] = k.stands_for[i++];
      same = same && field == f && values[static_cast<std::size_t>(f)] == value;
    }
    if (same) return &k;
  }
  return nullptr;
}

}  // namespace

void VcardWriter::card(const AddressRecord& c, std::string_view kept, std::string& out) {
  const std::string values[11] = {
      from_card_text(c.LAST.trimmed()),   from_card_text(c.FIRST.trimmed()),  from_card_text(c.STREET.trimmed()),
      from_card_text(c.CITY.trimmed()),   from_card_text(c.STATE.trimmed()),  from_card_text(c.ZIP.trimmed()),
      from_card_text(c.PHONE1.trimmed()), from_card_text(c.PHONE2.trimmed()), from_card_text(c.FAX.trimmed()),
      from_card_text(c.SECRETARY.trimmed()), from_card_text(c.NOTES.trimmed())};
  auto v = [&values](CardField f) -> const std::string& { return values[static_cast<std::size_t>(f)]; };
  read_kept_text(kept, kept_);
  auto own_or_kept = [&](std::string_view name, std::initializer_list<CardField> fields, const ContentLine& own) {
    const KeptLine* k = kept_.empty() ? nullptr : standing_in(kept_, name, fields, values);
    put_line(out, k != nullptr ? std::string_view(k->line) : std::string_view(own));
  };
  out += version_3_ ? "BEGIN:VCARD\r\nVERSION:3.0\r\n" : "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  const std::initializer_list<CardField> name = {CardField::kLast, CardField::kFirst};
  own_or_kept("FN", name, fn_line(v(CardField::kLast), v(CardField::kFirst)));
  own_or_kept("N", name, n_line(v(CardField::kLast), v(CardField::kFirst)));
  own_or_kept("ADR", {CardField::kStreet, CardField::kCity, CardField::kState, CardField::kZip},
              adr_line(v(CardField::kStreet), v(CardField::kCity), v(CardField::kState), v(CardField::kZip)));
  own_or_kept("TEL", {CardField::kPhone1}, tel_line(v(CardField::kPhone1), PhoneKind::kWork));
  own_or_kept("TEL", {CardField::kPhone2}, tel_line(v(CardField::kPhone2), PhoneKind::kHome));
  own_or_kept("TEL", {CardField::kFax}, tel_line(v(CardField::kFax), PhoneKind::kFax));
  own_or_kept("", {CardField::kSecretary}, secretary_line(v(CardField::kSecretary)));
  own_or_kept("NOTE", {CardField::kNotes}, note_line(v(CardField::kNotes)));
  for (const KeptLine& k : kept_)
    if (k.stands_for.empty()) put_line(out, k.line);
  out += "END:VCARD\r\n";
}

}  // namespace exchange
