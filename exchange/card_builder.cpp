// The rules that place a contact's values on the fixed-width card and keep the rest beside it.
#include "exchange/card_builder.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "exchange/card_text.h"
#include "exchange/phone_number.h"
#include "exchange/region_codes.h"
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

std::string joined(const ContactAddress& a) {
  std::string out;
  for (const std::string* part : {&a.street, &a.city, &a.region, &a.postal_code, &a.country}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *part;
  }
  return out;
}

// A line break in a street is where the address goes on: it becomes a comma on the card.
std::string street_of(const std::string& street) {
  if (street.find_first_of("\r\n") == std::string::npos) return street;
  std::string out;
  for (std::size_t i = 0; i < street.size(); ++i) {
    char c = street[i];
    if (c == '\r' && i + 1 < street.size() && street[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty() && out.back() != ',') out += ',';
      out += ' ';
      while (i + 1 < street.size() && street[i + 1] == ' ') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

class Builder {
 public:
  explicit Builder(BuiltCard& out) : out_(out) {}

  template <std::size_t N>
  void text(runtime::FixedString<N>& field, const char* name, const std::string& value) {
    CardText converted = to_card_text(value);
    std::string_view bytes = converted.cp437;
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    std::string what;
    for (const std::string& change : converted.changes) what += (what.empty() ? "" : ", ") + change;
    if (converted.lacking > 0)
      what += (what.empty() ? "" : ", ") + std::to_string(converted.lacking) +
              (converted.lacking == 1 ? " character" : " characters") + " that code page 437 lacks became \"?\"";
    if (bytes.size() > N) what += (what.empty() ? "" : ", ") + ("cut to " + std::to_string(N) + " characters");
    if (!what.empty()) lose(name, what + ", kept whole beside the card", value);
    field = bytes.substr(0, std::min(bytes.size(), N));
  }

  void lose(std::string field, std::string what, std::string original, int line = 0) {
    out_.losses.push_back({std::move(field), std::move(what), std::move(original), line});
  }

  // Keeps `line` beside the card: standing in for `fields` when the export would write them
  // otherwise (`own`, its own line for them), or as a property of its own.
  void keep(const ContentLine& line, const ContentLine& own, std::initializer_list<CardField> fields) {
    if (line.empty() || line == own) return;
    KeptLine k;
    for (CardField f : fields) k.stands_for.emplace_back(f, value_of(f));
    k.line = line;
    out_.kept.push_back(std::move(k));
  }
  void keep_other(const ContentLine& line, const std::string& name) {
    if (line.empty()) return;
    out_.kept.push_back({{}, line});
    if (name.empty()) return;
    if (std::find(out_.kept_names.begin(), out_.kept_names.end(), name) == out_.kept_names.end())
      out_.kept_names.push_back(name);
  }

  // A card field's text in UTF-8, as the export reads it: made once the field is set, and kept in
  // buffers that live from card to card.
  std::string_view trimmed_field(CardField f) const {
    const AddressRecord& c = out_.card;
    switch (f) {
      case CardField::kLast: return c.LAST.trimmed();
      case CardField::kFirst: return c.FIRST.trimmed();
      case CardField::kStreet: return c.STREET.trimmed();
      case CardField::kCity: return c.CITY.trimmed();
      case CardField::kState: return c.STATE.trimmed();
      case CardField::kZip: return c.ZIP.trimmed();
      case CardField::kPhone1: return c.PHONE1.trimmed();
      case CardField::kPhone2: return c.PHONE2.trimmed();
      case CardField::kFax: return c.FAX.trimmed();
      case CardField::kSecretary: return c.SECRETARY.trimmed();
      case CardField::kNotes: return c.NOTES.trimmed();
    }
    return {};
  }
  const std::string& value_of(CardField f) {
    const auto i = static_cast<std::size_t>(f);
    if ((known_ & (1u << i)) == 0) {
      values_[i].clear();
      append_card_text(values_[i], trimmed_field(f));
      known_ |= 1u << i;
    }
    return values_[i];
  }

 private:
  BuiltCard& out_;
  unsigned known_ = 0;  // the fields whose values_ are made
  static inline thread_local std::string values_[11];
};

// "Smith, John" or "John Smith": the last name and the rest.
std::pair<std::string, std::string> split_full_name(const std::string& full) {
  if (auto comma = full.find(','); comma != std::string::npos) {
    std::string rest = full.substr(comma + 1);
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    std::string last = full.substr(0, comma);
    last.erase(last.find_last_not_of(' ') + 1);
    return {last, rest};
  }
  auto end = full.find_last_not_of(' ');
  if (end == std::string::npos) return {"", ""};
  auto space = full.find_last_of(' ', end);
  if (space == std::string::npos) return {full.substr(0, end + 1), ""};
  std::string first = full.substr(0, space);
  first.erase(first.find_last_not_of(' ') + 1);
  return {full.substr(space + 1, end - space), first};
}

// The state field takes a two-letter code: a state's or province's name becomes its code.
std::string state_of(const std::string& region) {
  std::string_view code = region.size() > 2 ? region_code(region) : std::string_view();
  return code.empty() ? region : std::string(code);
}

}  // namespace

std::string contact_name(const Contact& c) {
  if (!c.last.empty() && !c.first.empty()) return c.last + ", " + c.first;
  if (!c.last.empty()) return c.last;
  if (!c.first.empty()) return c.first;
  if (!c.full_name.empty()) return c.full_name;
  if (!c.organisation.empty()) return c.organisation;
  return "(no name)";
}

BuiltCard build_card(const Contact& c) {
  BuiltCard out;
  AddressRecord& card = out.card;
  Builder b(out);
  for (const Notice& n : c.notices) b.lose(n.field, n.what, n.original, n.line);

  // The name: N, else the full name (FN), else the organisation.
  std::string last = c.last, first = c.first;
  if (last.empty()) {
    if (!c.full_name.empty()) {
      // A full name that is the first name alone is the name the card is listed by.
      auto [full_last, rest] = c.full_name == first ? std::pair(c.full_name, std::string()) : split_full_name(c.full_name);
      last = full_last;
      if (first.empty() || c.full_name == first) first = rest;
      b.lose("LAST", "none given, taken from the full name", c.full_name);
    } else if (!c.organisation.empty()) {
      last = c.organisation;
      b.lose("LAST", "none given, taken from the organisation", c.organisation);
    } else {
      b.lose("LAST", "none given: the card has no last name", first);
    }
  }
  b.text(card.LAST, "LAST", last);
  b.text(card.FIRST, "FIRST", first);
  const std::string& card_last = b.value_of(CardField::kLast);
  const std::string& card_first = b.value_of(CardField::kFirst);
  // An empty full name is nothing to keep: the export's full name is then the card's.
  if (!c.full_name.empty()) b.keep(c.full_name_line, fn_line(card_last, card_first), {CardField::kLast, CardField::kFirst});
  b.keep(c.name_line, n_line(card_last, card_first), {CardField::kLast, CardField::kFirst});

  std::vector<const ContactAddress*> addresses;
  for (const ContactAddress& a : c.addresses)
    if (!a.empty()) addresses.push_back(&a);
  std::stable_partition(addresses.begin(), addresses.end(), [](const ContactAddress* a) { return a->preferred; });
  if (!addresses.empty()) {
    const ContactAddress& a = *addresses.front();
    b.text(card.STREET, "STREET", street_of(a.street));
    b.text(card.CITY, "CITY", a.city);
    b.text(card.STATE, "STATE", state_of(a.region));
    b.text(card.ZIP, "ZIP", a.postal_code);
    out.country = a.country;
    b.keep(a.line,
           adr_line(b.value_of(CardField::kStreet), b.value_of(CardField::kCity), b.value_of(CardField::kState),
                    b.value_of(CardField::kZip)),
           {CardField::kStreet, CardField::kCity, CardField::kState, CardField::kZip});
  }

  // The first phone is the work phone and the second the home phone, as the export writes them:
  // each goes where its type says while that place is free, the others fill what is left.
  struct Slot {
    runtime::FixedString<14>& field;
    const char* name;
    CardField id;
    PhoneKind kind;
    const ContactPhone* phone = nullptr;
    StoredPhone stored;
  };
  Slot slots[] = {{card.PHONE1, "PHONE1", CardField::kPhone1, PhoneKind::kWork, nullptr, {}},
                  {card.PHONE2, "PHONE2", CardField::kPhone2, PhoneKind::kHome, nullptr, {}},
                  {card.FAX, "FAX", CardField::kFax, PhoneKind::kFax, nullptr, {}}};
  std::vector<const ContactPhone*> left;
  std::vector<std::optional<StoredPhone>> numbers;
  for (const ContactPhone& p : c.phones) {
    std::optional<StoredPhone> stored = phone_for_card(p.number);
    if (!stored) {
      b.lose("TEL", "not a 10-digit number, kept beside the card", p.number);
      b.keep_other(p.line, "");  // reported above
      continue;
    }
    Slot* slot = nullptr;
    for (Slot& s : slots)
      if (s.kind == p.kind && s.phone == nullptr) slot = &s;
    if (slot == nullptr) {
      left.push_back(&p);
      numbers.push_back(stored);
      continue;
    }
    slot->phone = &p;
    slot->stored = *stored;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    Slot* slot = nullptr;
    for (Slot& s : slots)
      if (slot == nullptr && s.phone == nullptr && (s.kind == PhoneKind::kFax) == (left[i]->kind == PhoneKind::kFax))
        slot = &s;
    if (slot == nullptr) {
      b.keep_other(left[i]->line, left[i]->kind == PhoneKind::kFax ? "further fax" : "further phone");
      continue;
    }
    slot->phone = left[i];
    slot->stored = *numbers[i];
  }
  for (Slot& s : slots) {
    if (s.phone == nullptr) continue;
    if (s.stored.cut) b.lose(s.name, "cut to the 10-digit number, kept whole beside the card", s.phone->number);
    s.field = s.stored.picture;
    b.keep(s.phone->line, tel_line(s.field.trimmed(), s.kind), {s.id});
  }

  for (std::size_t i = 0; i < c.secretaries.size(); ++i) {
    if (i > 0) {
      b.keep_other(c.secretaries[i].line, "further secretary");
      continue;
    }
    b.text(card.SECRETARY, "SECRETARY", c.secretaries[i].value);
    b.keep(c.secretaries[i].line, secretary_line(b.value_of(CardField::kSecretary)), {CardField::kSecretary});
  }
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    if (i > 0) {
      b.keep_other(c.notes[i].line, "further note");
      continue;
    }
    b.text(card.NOTES, "NOTES", c.notes[i].value);
    b.keep(c.notes[i].line, note_line(b.value_of(CardField::kNotes)), {CardField::kNotes});
  }
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    if (addresses[i]->line.empty()) b.lose("further address", "not kept", joined(*addresses[i]));
    b.keep_other(addresses[i]->line, "further address");
  }
  for (std::size_t i = 0; i < c.other.size(); ++i) b.keep_other(c.other[i], c.other_names[i]);
  return out;
}

}  // namespace exchange
