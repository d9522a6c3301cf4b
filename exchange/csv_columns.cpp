// The table of column names.
#include "exchange/csv_columns.h"

#include <cctype>
#include <utility>

namespace exchange {

namespace {

// Maps a header name to the meaning of its column by trying whole names first, then the e-mail,
// relation and phone groups, then words found inside the name, and address parts last. The first
// rule that matches decides, so the order of the tests is part of the result. Names are compared
// in lower case, with single spaces inside and none at the ends, and the tables and literals here
// must be written in that form. The tables are constant and nothing is kept between calls.
std::string normalised(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(u));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test comes first: for an `s` shorter than `p` the subtraction would wrap and substr()
// would throw.
bool ends_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// "address 1 - city" -> ("address 1", "city"); "home postal code" -> ("home", "postal code").
std::pair<std::string, std::string> grouped(const std::string& name) {
  if (auto dash = name.find(" - "); dash != std::string::npos) return {name.substr(0, dash), name.substr(dash + 3)};
  // The space ending each prefix keeps "homepage" out of the "home" group and is cut from the
  // group returned: "business city" gives "business" and "city".
  for (const char* group : {"home ", "business ", "work ", "other "})
    if (starts_with(name, group)) return {std::string(group, std::string_view(group).size() - 1), name.substr(std::string_view(group).size())};
  return {"", name};
}

// Takes the name with its group removed, or the whole name when it has no group.
ColumnRole address_role(const std::string& part) {
  if (part == "street" || part == "address" || part == "street address" || part == "address 1") return ColumnRole::kStreet;
  if (part == "street 2" || part == "street 3" || part == "address 2" || part == "extended address" ||
      part == "po box" || part == "p.o. box")
    return ColumnRole::kStreetMore;
  if (part == "city" || part == "locality" || part == "town") return ColumnRole::kCity;
  if (part == "state" || part == "region" || part == "province" || part == "state/province" ||
      part == "state or province")
    return ColumnRole::kRegion;
  if (part == "zip" || part == "zip code" || part == "zipcode" || part == "postal code" || part == "postcode" ||
      part == "zip/postal code")
    return ColumnRole::kPostalCode;
  if (part == "country" || part == "country/region" || part == "country or region") return ColumnRole::kCountry;
  if (part == "formatted" || part == "type" || part == "label") return ColumnRole::kRestated;
  return ColumnRole::kUnknown;
}

}  // namespace

// A name that no rule claims, the empty one included, gives a default Column, whose role is
// kUnknown.
Column column_of(std::string_view header_name) {
  const std::string name = normalised(header_name);
  struct Plain {
    const char* name;
    ColumnRole role;
  };
  static const Plain plain[] = {
      {"last", ColumnRole::kLast},           {"last name", ColumnRole::kLast},
      {"family name", ColumnRole::kLast},    {"surname", ColumnRole::kLast},
      {"first", ColumnRole::kFirst},         {"first name", ColumnRole::kFirst},
      {"given name", ColumnRole::kFirst},    {"middle name", ColumnRole::kMiddle},
      {"additional name", ColumnRole::kMiddle}, {"name", ColumnRole::kFullName},
      {"display name", ColumnRole::kFullName}, {"full name", ColumnRole::kFullName},
      {"title", ColumnRole::kPrefix},        {"name prefix", ColumnRole::kPrefix},
      {"suffix", ColumnRole::kSuffix},       {"name suffix", ColumnRole::kSuffix},
      {"secretary", ColumnRole::kSecretary}, {"assistant's name", ColumnRole::kSecretary},
      {"assistant", ColumnRole::kSecretary}, {"notes", ColumnRole::kNotes},
      {"note", ColumnRole::kNotes},          {"fax", ColumnRole::kFax},
  };
  // This program's own phone columns: the work phone, the home phone and the fax.
  if (name == "phone1") return Column(ColumnRole::kPhone, "", "", "work");
  // Must come before the looser "phone" test below, which would also match "phone2" but leave its
  // type empty.
  if (name == "phone2") return Column(ColumnRole::kPhone, "", "", "home");
  // Whole names only. "fax" gets no type here; CsvReader puts in "fax" when a fax column's type is
  // empty.
  for (const Plain& p : plain)
    if (name == p.name) return Column(p.role);

  struct Kept {
    const char* name;
    const char* property;
  };
  static const Kept kept[] = {
      {"company", "ORG"},         {"organization", "ORG"},       {"organisation", "ORG"},
      {"job title", "TITLE"},     {"birthday", "BDAY"},          {"web page", "URL"},
      {"personal web page", "URL"}, {"business web page", "URL"}, {"website", "URL"},
      {"web site", "URL"},        {"nickname", "NICKNAME"},      {"categories", "CATEGORIES"},
      {"group membership", "CATEGORIES"}, {"organization 1 - name", "ORG"}, {"organization 1 - title", "TITLE"},
      {"website 1 - value", "URL"},
  };
  // Tested before the name is split: "business web page" would otherwise become "business" and
  // "web page", which is no address part, and end without a role.
  for (const Kept& k : kept)
    if (name == k.name) return Column(ColumnRole::kKept, "", k.property);
  auto [group, part] = grouped(name);
  // E-mail addresses: "E-mail Address", "E-mail 2 Address", "Primary Email", "E-mail 1 - Value".
  if (contains(name, "e-mail") || contains(name, "email")) {
    // "e-mail 1 - type" splits at the dash and lands here; "e-mail 2 type" does not split, and the
    // next test leaves it without a role.
    if (part == "type") return Column(ColumnRole::kEmailType, group);
    if (contains(name, "display name") || contains(name, "type")) return {};
    std::string type = starts_with(name, "home") ? "home" : starts_with(name, "work") || starts_with(name, "business") ? "work" : "";
    // The group ties an address to its type column: "e-mail 1 - value" and "e-mail 1 - type" both
    // carry "e-mail 1".
    return Column(ColumnRole::kKept, group, "EMAIL", type);
  }
  if (starts_with(group, "relation ")) {
    if (part == "value") return Column(ColumnRole::kRelation, group);
    if (part == "type") return Column(ColumnRole::kRelationType, group);
    return {};
  }
  if (starts_with(group, "phone ")) {
    if (part == "value") return Column(ColumnRole::kPhone, group);
    if (part == "type" || part == "label") return Column(ColumnRole::kPhoneType, group);
    // Returns at once, since the "phone" test below would take any other column of the group for a
    // number.
    return {};
  }
  const std::string place = starts_with(name, "home") ? "home" : starts_with(name, "business") || starts_with(name, "work") || starts_with(name, "company") ? "work" : "";
  // Fax, mobile and pager are tested before "phone", as "mobile phone" holds both words and must
  // come out as "cell". "Business fax" gets the type "work,fax".
  if (contains(name, "fax")) return Column(ColumnRole::kFax, "", "", place.empty() ? "fax" : place + ",fax");
  if (contains(name, "mobile") || ends_with(name, "cell")) return Column(ColumnRole::kPhone, "", "", "cell");
  if (contains(name, "pager")) return Column(ColumnRole::kPhone, "", "", "pager");
  if (contains(name, "phone")) return Column(ColumnRole::kPhone, "", "", place);
  bool address_group = starts_with(group, "address ") || group == "home" || group == "business" ||
                       group == "work" || group == "other";
  if (address_group) {
    ColumnRole role = address_role(part);
    if (role != ColumnRole::kUnknown) return Column(role, group);
    return {};
  }
  // A bare "city" or "zip" belongs to the address whose group is empty.
  if (group.empty()) {
    ColumnRole role = address_role(name);
    // Without a group, "type" or "label" need not concern an address, so it stays kUnknown and
    // CsvReader keeps its value beside the card.
    if (role != ColumnRole::kUnknown && role != ColumnRole::kRestated) return Column(role);
  }
  return {};
}

bool filler_value(std::string_view header_name, std::string_view value) {
  const std::string name = normalised(header_name), v = normalised(value);
  struct Filler {
    const char* name;
    const char* value;
  };
  static const Filler fillers[] = {
      {"priority", "normal"},      {"sensitivity", "normal"}, {"gender", "unspecified"}, {"birthday", "0/0/00"},
      {"anniversary", "0/0/00"},   {"private", "false"},      {"e-mail type", "smtp"},   {"e-mail 2 type", "smtp"},
      {"e-mail 3 type", "smtp"},   {"group membership", "* mycontacts"},
  };
  // Header and value must match as a pair: "Normal" is filler under "Priority" but text under
  // "Notes".
  for (const Filler& f : fillers)
    if (name == f.name && v == f.value) return true;
  return false;
}

}  // namespace exchange
