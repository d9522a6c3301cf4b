// The rules that place a contact's values on the fixed-width card.
#include "exchange/card_builder.h"

#include <algorithm>
#include <cctype>

#include "exchange/card_text.h"
#include "exchange/phone_number.h"

namespace exchange {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The card is laid out for addresses in the United States; any other country is worth a word.
bool home_country(std::string_view country) {
  const std::string c = lower_ascii(country);
  return c.empty() || c == "us" || c == "usa" || c == "u.s.a." || c == "u.s." || c == "united states" ||
         c == "united states of america";
}

std::string joined(const ContactAddress& a) {
  std::string out;
  for (const std::string* part : {&a.street, &a.city, &a.region, &a.postal_code, &a.country}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *part;
  }
  return out;
}

class Builder {
 public:
  explicit Builder(BuiltCard& out) : out_(out) {}

  template <std::size_t N>
  void text(runtime::FixedString<N>& field, const char* name, const std::string& value) {
    CardText converted = to_card_text(value);
    for (const std::string& change : converted.changes) lose(name, change, value);
    std::string_view bytes = converted.cp437;
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    if (bytes.size() > N) lose(name, "cut to " + std::to_string(N) + " characters", value);
    field = bytes.substr(0, std::min(bytes.size(), N));
  }

  void phone(runtime::FixedString<14>& field, const char* name, const std::string& value) {
    std::optional<StoredPhone> stored = phone_for_card(value);
    if (!stored) {
      lose(name, "not a 10-digit number, left blank", value);
      return;
    }
    if (stored->cut) lose(name, "cut to the 10-digit number", value);
    field = stored->picture;
  }

  void lose(std::string field, std::string what, std::string original) {
    out_.losses.push_back({std::move(field), std::move(what), std::move(original)});
  }

 private:
  BuiltCard& out_;
};

// "Smith, John" or "John Smith": the last name and the rest.
std::pair<std::string, std::string> split_full_name(const std::string& full) {
  if (auto comma = full.find(','); comma != std::string::npos) {
    std::string rest = full.substr(comma + 1);
    rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    return {full.substr(0, comma), rest};
  }
  auto end = full.find_last_not_of(' ');
  if (end == std::string::npos) return {"", ""};
  auto space = full.find_last_of(' ', end);
  if (space == std::string::npos) return {full.substr(0, end + 1), ""};
  std::string first = full.substr(0, space);
  first.erase(first.find_last_not_of(' ') + 1);
  return {full.substr(space + 1, end - space), first};
}

}  // namespace

std::string contact_name(const Contact& c) {
  if (!c.last.empty() && !c.first.empty()) return c.last + ", " + c.first;
  if (!c.last.empty()) return c.last;
  if (!c.first.empty()) return c.first;
  if (!c.full_name.empty()) return c.full_name;
  return "(no name)";
}

BuiltCard build_card(const Contact& c) {
  BuiltCard out;
  AddressRecord& card = out.card;
  Builder b(out);
  std::string last = c.last, first = c.first;
  if (last.empty() && first.empty()) std::tie(last, first) = split_full_name(c.full_name);
  b.text(card.LAST, "LAST", last);
  b.text(card.FIRST, "FIRST", first);

  std::vector<const ContactAddress*> addresses;
  for (const ContactAddress& a : c.addresses)
    if (!a.empty()) addresses.push_back(&a);
  std::stable_partition(addresses.begin(), addresses.end(), [](const ContactAddress* a) { return a->preferred; });
  if (!addresses.empty()) {
    const ContactAddress& a = *addresses.front();
    b.text(card.STREET, "STREET", a.street);
    b.text(card.CITY, "CITY", a.city);
    b.text(card.STATE, "STATE", a.region);
    b.text(card.ZIP, "ZIP", a.postal_code);
    if (!home_country(a.country)) b.lose("country", "no field for it", a.country);
    for (std::size_t i = 1; i < addresses.size(); ++i) b.lose("second address", "no field for it", joined(*addresses[i]));
  }

  int voices = 0, faxes = 0;
  for (const ContactPhone& p : c.phones) {
    if (p.number.empty()) continue;
    if (p.fax) {
      if (faxes++ == 0) b.phone(card.FAX, "FAX", p.number);
      else b.lose("second fax", "no field for it", p.number);
    } else {
      ++voices;
      if (voices == 1) b.phone(card.PHONE1, "PHONE1", p.number);
      else if (voices == 2) b.phone(card.PHONE2, "PHONE2", p.number);
      else b.lose("third phone", "no field for it", p.number);
    }
  }
  for (std::size_t i = 0; i < c.secretaries.size(); ++i) {
    if (i == 0) b.text(card.SECRETARY, "SECRETARY", c.secretaries[i]);
    else b.lose("second secretary", "no field for it", c.secretaries[i]);
  }
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    if (i == 0) b.text(card.NOTES, "NOTES", c.notes[i]);
    else b.lose("second note", "no field for it", c.notes[i]);
  }
  for (const auto& [what, value] : c.unplaced) b.lose(what, "no field for it", value);
  return out;
}

}  // namespace exchange
