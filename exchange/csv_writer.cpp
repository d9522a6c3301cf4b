// The CSV writers: Kestrova's own 11 columns, and Google's and Outlook's contact columns with what is
// kept beside the card (the kept lines that stand in for fields give their whole values there).
#include <array>
#include <string_view>

#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

// Appends one CSV field, quoted only when it holds a comma, a quote, CR or LF, since a reader
// would take those as the end of the field or row. Inner quotes are doubled: Lee, "Bo" goes out as
// "Lee, ""Bo""". Separators and line ends are the caller's job.
void value(std::string& out, std::string_view utf8) {
  bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out.append(utf8);
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A kept line standing in for `field` while the card still holds the value it was kept with.
const KeptLine* standing(const std::vector<KeptLine>& kept, CardField field, const std::string& card_value,
                         std::string_view name) {
  // One matching pair is enough, and the earliest such line wins. Comparing the value it was kept
  // with to the card's present one lets an edited field shed its kept line: another street on the
  // card, and nullptr comes back. The result points into `kept`, so it holds only while that
  // vector is unchanged.
  for (const KeptLine& k : kept)
    for (const auto& [f, v] : k.stands_for)
      if (f == field && v == card_value && parse_line(k.line).name == name) return &k;
  return nullptr;
}

// A line may carry fewer components than asked for; a missing one reads as empty, so an N line
// with two parts leaves the additional name, prefix and suffix blank.
std::string part(const ParsedLine& p, std::size_t i) { return i < p.parts.size() ? p.parts[i] : std::string(); }

// Nothing but position ties a name to its value: these 25 and the 6 of kGoogleMore must line up
// with the 31 values CsvWriter::card passes to row for Google.
constexpr std::array<std::string_view, 25> kGoogle = {
    "Name", "Given Name", "Additional Name", "Family Name", "Name Prefix", "Name Suffix", "Nickname", "Birthday",
    "Notes", "E-mail 1 - Type", "E-mail 1 - Value", "E-mail 2 - Type", "E-mail 2 - Value", "Phone 1 - Type",
    "Phone 1 - Value", "Phone 2 - Type", "Phone 2 - Value", "Phone 3 - Type", "Phone 3 - Value", "Address 1 - Type",
    "Address 1 - Street", "Address 1 - City", "Address 1 - Region", "Address 1 - Postal Code", "Address 1 - Country"};
constexpr std::array<std::string_view, 6> kGoogleMore = {"Organization 1 - Name", "Organization 1 - Title",
                                                          "Website 1 - Value", "Relation 1 - Type",
                                                          "Relation 1 - Value", "Phone 4 - Value"};
// Matched by position too, against the 26 values of the last row call in CsvWriter::card.
constexpr std::array<std::string_view, 26> kOutlook = {
    "Title", "First Name", "Middle Name", "Last Name", "Suffix", "Company", "Job Title", "Business Street",
    "Business City", "Business State", "Business Postal Code", "Business Country/Region", "Assistant's Name",
    "Business Fax", "Business Phone", "Home Phone", "Mobile Phone", "Other Phone", "Birthday", "E-mail Address",
    "E-mail 2 Address", "E-mail 3 Address", "Nickname", "Notes", "Web Page", "Categories"};

// What a card and its kept lines say, in the terms both programs' columns use.
struct Person {
  std::string given, additional, family, prefix, suffix, full, nickname, birthday, notes, organisation, title, url,
      categories, secretary;
  std::string street, city, region, postal_code, country;
  std::string work_phone, home_phone, fax;
  std::vector<std::pair<std::string, std::string>> emails, phones;  // type, value: the kept ones
};

// Starts from the card's own fields, lets a standing kept line replace them with its fuller value,
// then gathers the kept lines that belong to no field.
Person person_of(const AddressRecord& c, const std::vector<KeptLine>& kept) {
  Person p;
  const std::string last = from_card_text(c.LAST.trimmed()), first = from_card_text(c.FIRST.trimmed());
  p.family = last;
  p.given = first;
  if (const KeptLine* n = standing(kept, CardField::kLast, last, "N"); n != nullptr) {
    ParsedLine v = parse_line(n->line);
    p.family = part(v, 0), p.given = part(v, 1), p.additional = part(v, 2), p.prefix = part(v, 3), p.suffix = part(v, 4);
  }
  p.full = kept_full_name(kept, last, first);
  // Without a kept full name the two parts are joined, with a space only when both are there: Ann
  // and Lee give Ann Lee, a blank first name gives just Lee, two blanks give an empty text.
  if (p.full.empty()) p.full = first.empty() ? last : last.empty() ? first : first + " " + last;
  p.street = from_card_text(c.STREET.trimmed());
  p.city = from_card_text(c.CITY.trimmed());
  p.region = from_card_text(c.STATE.trimmed());
  p.postal_code = from_card_text(c.ZIP.trimmed());
  // p.street must still hold the card's own value here, because standing compares against it; it
  // is overwritten just below.
  if (const KeptLine* a = standing(kept, CardField::kStreet, p.street, "ADR"); a != nullptr) {
    ParsedLine v = parse_line(a->line);
    p.street = part(v, 2);
    // Components 1 and 0 of an ADR line have no column of their own, so they follow the street.
    // With 5 Oak St in part 2, Apt 2 in part 1 and part 0 empty, the result is 5 Oak St, Apt 2. If
    // the street is empty, the first one found starts without a comma.
    for (std::size_t i : {1, 0})
      if (!part(v, i).empty()) p.street += (p.street.empty() ? "" : ", ") + part(v, i);
    p.city = part(v, 3), p.region = part(v, 4), p.postal_code = part(v, 5), p.country = part(v, 6);
  }
  // A standing TEL line gives the number as it was kept. Otherwise a field without a single digit
  // counts as blank, so bare punctuation is not exported and the Google type label beside it stays
  // empty too.
  auto phone = [&](CardField f, const runtime::FixedString<14>& field) {
    std::string text = from_card_text(field.trimmed());
    if (const KeptLine* k = standing(kept, f, text, "TEL"); k != nullptr) return part(parse_line(k->line), 0);
    return text.find_first_of("0123456789") == std::string::npos ? std::string() : phone_text(text);
  };
  p.work_phone = phone(CardField::kPhone1, c.PHONE1);
  p.home_phone = phone(CardField::kPhone2, c.PHONE2);
  p.fax = phone(CardField::kFax, c.FAX);
  p.secretary = from_card_text(c.SECRETARY.trimmed());
  if (const KeptLine* k = standing(kept, CardField::kSecretary, p.secretary, ""); k != nullptr) p.secretary = part(parse_line(k->line), 0);
  p.notes = from_card_text(c.NOTES.trimmed());
  if (const KeptLine* k = standing(kept, CardField::kNotes, p.notes, "NOTE"); k != nullptr) p.notes = part(parse_line(k->line), 0);
  // A line that stands for a field is skipped even when standing refused it because the card has
  // changed, so an outdated number cannot return as an extra phone. Single-valued fields take the
  // first line that gives them a value; e-mails and phones keep their order, which decides their
  // columns.
  for (const KeptLine& k : kept) {
    if (!k.stands_for.empty()) continue;
    ParsedLine v = parse_line(k.line);
    // This is only the first component; URL and CATEGORIES take everything after the line's first
    // colon instead.
    std::string whole = part(v, 0);
    if (v.name == "EMAIL") p.emails.emplace_back(v.types, whole);
    else if (v.name == "TEL") p.phones.emplace_back(v.types, whole);
    else if (v.name == "ORG" && p.organisation.empty()) p.organisation = whole;
    else if (v.name == "TITLE" && p.title.empty()) p.title = whole;
    else if (v.name == "BDAY" && p.birthday.empty()) p.birthday = whole;
    else if (v.name == "URL" && p.url.empty()) p.url = k.line.substr(k.line.find(':') + 1);
    else if (v.name == "NICKNAME" && p.nickname.empty()) p.nickname = whole;
    else if (v.name == "CATEGORIES" && p.categories.empty()) p.categories = k.line.substr(k.line.find(':') + 1);
  }
  return p;
}

// `more` says that columns already precede these on the same line, so the first name gets a comma
// as well; that is how kGoogleMore continues kGoogle.
template <std::size_t N>
void header(std::string& out, const std::array<std::string_view, N>& names, bool more = false) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0 || more) out += ',';
    value(out, names[i]);
  }
}

// The values are views, some of them into temporaries in the caller's argument list. Those live
// until the call ends, so no view may be kept beyond it.
void row(std::string& out, std::initializer_list<std::string_view> values) {
  bool first = true;
  for (std::string_view v : values) {
    if (!first) out += ',';
    first = false;
    value(out, v);
  }
  out += "\r\n";
}

// An index past the end gives an empty text, so a card with one kept address still fills the
// columns of the second with blanks.
std::string nth(const std::vector<std::pair<std::string, std::string>>& v, std::size_t i, bool type) {
  if (i >= v.size()) return {};
  return type ? v[i].first : v[i].second;
}

}  // namespace

void CsvWriter::start(std::string& out) {
  switch (columns_) {
    case CsvColumns::kKestrova: out += "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n"; return;
    case CsvColumns::kGoogle:
      header(out, kGoogle);
      header(out, kGoogleMore, true);
      out += "\r\n";
      return;
    case CsvColumns::kOutlook:
      header(out, kOutlook);
      out += "\r\n";
      return;
  }
}

void CsvWriter::card(const AddressRecord& c, std::string_view kept, std::string& out) {
  // The fields follow the order of the heading that start writes. `kept` is not looked at on this
  // path, so the caller may leave it empty.
  if (columns_ == CsvColumns::kKestrova) {
    const std::string_view fields[] = {c.LAST.trimmed(),   c.FIRST.trimmed(),  c.STREET.trimmed(), c.CITY.trimmed(),
                                       c.STATE.trimmed(),  c.ZIP.trimmed(),    c.PHONE1.trimmed(), c.PHONE2.trimmed(),
                                       c.FAX.trimmed(),    c.SECRETARY.trimmed(), c.NOTES.trimmed()};
    bool first = true;
    std::string text;
    for (std::string_view f : fields) {
      if (!first) out += ',';
      first = false;
      text.clear();
      append_card_text(text, f);
      value(out, text);
    }
    out += "\r\n";
    return;
  }
  read_kept_text(kept, kept_);
  const Person p = person_of(c, kept_);
  if (columns_ == CsvColumns::kGoogle) {
    // Phones 1 to 3 are the card's work, home and fax numbers, which leaves one column for a
    // number standing for no field.
    const std::string extra_phone = nth(p.phones, 0, false);
    row(out, {p.full, p.given, p.additional, p.family, p.prefix, p.suffix, p.nickname, p.birthday, p.notes,
              p.emails.size() > 0 ? (nth(p.emails, 0, true).empty() ? "* Other" : nth(p.emails, 0, true)) : "",
              nth(p.emails, 0, false), nth(p.emails, 1, true), nth(p.emails, 1, false),
              p.work_phone.empty() ? "" : "Work", p.work_phone, p.home_phone.empty() ? "" : "Home", p.home_phone,
              p.fax.empty() ? "" : "Work Fax", p.fax, p.street.empty() && p.city.empty() ? "" : "Work", p.street,
              p.city, p.region, p.postal_code, p.country, p.organisation, p.title, p.url,
              p.secretary.empty() ? "" : "Assistant", p.secretary, extra_phone});
    return;
  }
  // The first two extra phones fill Mobile Phone and Other Phone by position, not by their type.
  row(out, {p.prefix, p.given, p.additional, p.family, p.suffix, p.organisation, p.title, p.street, p.city, p.region,
            p.postal_code, p.country, p.secretary, p.fax, p.work_phone, p.home_phone, nth(p.phones, 0, false),
            nth(p.phones, 1, false), p.birthday, nth(p.emails, 0, false), nth(p.emails, 1, false),
            nth(p.emails, 2, false), p.nickname, p.notes, p.url, p.categories});
}

}  // namespace exchange
