// The vCard writer. Each content line is appended to the output as it is, then folded in place in
// the rare case that it is longer than 75 octets.
#include <algorithm>
#include <string_view>
#include <vector>

#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

constexpr std::size_t kLineOctets = 75;

// Ends the content line that begins at `start`: folded so that no line is longer than 75 octets
// and no fold falls inside a UTF-8 character; every continuation line starts with a space. An empty
// line is no line.
void end_line(std::string& out, std::size_t start) {
  if (out.size() == start) return;
  if (out.size() - start > kLineOctets) {
    std::string text = out.substr(start);
    out.resize(start);
    std::string_view rest = text;
    std::size_t limit = kLineOctets;
    while (rest.size() > limit) {
      std::size_t cut = limit;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      out.append(rest.substr(0, cut));
      out += "\r\n ";
      rest.remove_prefix(cut);
      limit = kLineOctets - 1;
    }
    out.append(rest);
  }
  out += "\r\n";
}

void put_line(std::string& out, std::string_view line) {
  const std::size_t start = out.size();
  out.append(line);
  end_line(out, start);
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

// The kept line of property `name` that stood in for `fields` before the card was changed there.
const KeptLine* stood_in(const std::vector<KeptLine>& kept, std::string_view name,
                         std::initializer_list<CardField> fields) {
  for (const KeptLine& k : kept) {
    if (k.stands_for.size() != fields.size() || !of_property(k.line, name)) continue;
    bool same = true;
    std::size_t i = 0;
    for (CardField f : fields) same = same && k.stands_for[i++].first == f;
    if (same) return &k;
  }
  return nullptr;
}

// A content line split at its value: the name and parameters, and the value's components (as
// written, escapes and all).
struct Split {
  std::string head;
  std::vector<std::string> parts;
};

Split split(std::string_view line) {
  Split out;
  bool quoted = false;
  std::size_t colon = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  out.head.assign(line.substr(0, colon));
  out.parts.emplace_back();
  for (std::size_t i = colon + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out.parts.back() += line[i];
      out.parts.back() += line[++i];
    } else if (line[i] == ';') {
      out.parts.emplace_back();
    } else {
      out.parts.back() += line[i];
    }
  }
  return out;
}

std::string joined(const Split& s) {
  std::string out = s.head + ":";
  for (std::size_t i = 0; i < s.parts.size(); ++i) out += (i > 0 ? ";" : "") + s.parts[i];
  return out;
}

// The card changed where a kept line stood in for it: the line again with the card's values where
// it changed, and what the card has no field for (a country, a name prefix, the phone's type) kept.
ContentLine merged(const KeptLine& k, std::string_view name, const std::string (&values)[11]) {
  auto changed = [&](CardField f) {
    for (const auto& [field, value] : k.stands_for)
      if (field == f) return values[static_cast<std::size_t>(f)] != value;
    return false;
  };
  auto v = [&](CardField f) { return escaped(values[static_cast<std::size_t>(f)]); };
  Split s = split(k.line);
  if (name == "ADR") {
    s.parts.resize(std::max<std::size_t>(s.parts.size(), 7));
    if (changed(CardField::kStreet)) s.parts[0].clear(), s.parts[1].clear(), s.parts[2] = v(CardField::kStreet);
    if (changed(CardField::kCity)) s.parts[3] = v(CardField::kCity);
    if (changed(CardField::kState)) s.parts[4] = v(CardField::kState);
    if (changed(CardField::kZip)) s.parts[5] = v(CardField::kZip);
    return joined(s);
  }
  if (name == "N") {
    s.parts.resize(std::max<std::size_t>(s.parts.size(), 5));
    if (changed(CardField::kLast)) s.parts[0] = v(CardField::kLast);
    if (changed(CardField::kFirst)) s.parts[1] = v(CardField::kFirst), s.parts[2].clear();
    return joined(s);
  }
  // A phone: its type kept, the card's number as text.
  const CardField field = k.stands_for.front().first;
  if (values[static_cast<std::size_t>(field)].find_first_of("0123456789") == std::string::npos) return {};
  std::string head = "TEL";
  std::size_t at = s.head.find(';');
  while (at != std::string::npos) {
    std::size_t next = s.head.find(';', at + 1);
    std::string param = s.head.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    std::string lower = param;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (!lower.starts_with("value=")) head += ";" + param;
    at = next;
  }
  if (auto dot = s.head.find('.'); dot != std::string::npos && dot < s.head.find(';')) head = s.head.substr(0, dot + 1) + head;
  return head + ":" + escaped(phone_text(values[static_cast<std::size_t>(field)]));
}

}  // namespace

void VcardWriter::card(const AddressRecord& c, std::string_view kept, std::string& out) {
  const std::string_view fields[11] = {c.LAST.trimmed(),  c.FIRST.trimmed(),  c.STREET.trimmed(), c.CITY.trimmed(),
                                       c.STATE.trimmed(), c.ZIP.trimmed(),    c.PHONE1.trimmed(), c.PHONE2.trimmed(),
                                       c.FAX.trimmed(),   c.SECRETARY.trimmed(), c.NOTES.trimmed()};
  for (std::size_t i = 0; i < 11; ++i) {
    values_[i].clear();
    append_card_text(values_[i], fields[i]);
  }
  const std::string(&values)[11] = values_;
  auto v = [&values](CardField f) -> const std::string& { return values[static_cast<std::size_t>(f)]; };
  read_kept_text(kept, kept_);
  // The card's own line for `fields`, appended by `own`, or the kept line that stands in for it.
  auto own_or_kept = [&](std::string_view name, std::initializer_list<CardField> for_fields, auto own) {
    if (!kept_.empty()) {
      if (const KeptLine* k = standing_in(kept_, name, for_fields, values); k != nullptr) {
        put_line(out, k->line);
        return;
      }
    }
    const std::size_t start = out.size();
    own();
    const bool mergeable = name == "ADR" || name == "N" || name == "TEL";
    const KeptLine* before = mergeable && !kept_.empty() && out.size() > start ? stood_in(kept_, name, for_fields) : nullptr;
    if (before != nullptr) {
      out.resize(start);
      out += merged(*before, name, values);
    }
    end_line(out, start);
  };
  out += version_3_ ? "BEGIN:VCARD\r\nVERSION:3.0\r\n" : "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  const std::initializer_list<CardField> name = {CardField::kLast, CardField::kFirst};
  // Without a full name of its own, the card's is that of the kept name standing in for its own (a
  // name the card shows otherwise, such as one in Japanese), so the full name says it too.
  own_or_kept("FN", name, [&] {
    const std::string full = kept_.empty() ? std::string() : kept_full_name(kept_, v(CardField::kLast), v(CardField::kFirst));
    if (full.empty()) return append_fn_line(out, v(CardField::kLast), v(CardField::kFirst));
    out += "FN:";
    append_escaped(out, full);
  });
  own_or_kept("N", name, [&] { append_n_line(out, v(CardField::kLast), v(CardField::kFirst)); });
  own_or_kept("ADR", {CardField::kStreet, CardField::kCity, CardField::kState, CardField::kZip}, [&] {
    append_adr_line(out, v(CardField::kStreet), v(CardField::kCity), v(CardField::kState), v(CardField::kZip));
  });
  own_or_kept("TEL", {CardField::kPhone1}, [&] { append_tel_line(out, v(CardField::kPhone1), PhoneKind::kWork); });
  own_or_kept("TEL", {CardField::kPhone2}, [&] { append_tel_line(out, v(CardField::kPhone2), PhoneKind::kHome); });
  own_or_kept("TEL", {CardField::kFax}, [&] { append_tel_line(out, v(CardField::kFax), PhoneKind::kFax); });
  own_or_kept("", {CardField::kSecretary}, [&] { append_secretary_line(out, v(CardField::kSecretary)); });
  own_or_kept("NOTE", {CardField::kNotes}, [&] { append_note_line(out, v(CardField::kNotes)); });
  for (const KeptLine& k : kept_)
    if (k.stands_for.empty()) put_line(out, k.line);
  out += "END:VCARD\r\n";
}

}  // namespace exchange
