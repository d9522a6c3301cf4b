// The CSV reader: records of quoted or plain fields, and the header's columns placed on a contact.
// A value that is not UTF-8 is read as Windows-1252, the character set that most programs write
// CSV in when they do not write UTF-8, and the report says so once for the file (unless the user
// said the file is UTF-8: then the value is skipped with a notice). Every value is
// trimmed, and a column's filler (Priority "Normal") counts as no value. The columns no card field
// takes are kept beside the card as vCard properties: the known ones as their property (EMAIL,
// ORG, TITLE ...), any other as X-KESTROVA-CSV with its header.
#include "exchange/csv_reader.h"

#include <algorithm>
#include <utility>

#include "exchange/card_text.h"
#include "exchange/charset.h"
#include "exchange/csv_columns.h"
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

std::string trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A parameter value as vCard writes it: quoted, without the quotes it cannot hold.
std::string parameter(std::string_view v) {
  std::string out = "\"";
  for (char c : v) out += c == '"' ? '\'' : c;
  return out + "\"";
}

class CsvReader : public ContactReader {
 public:
  CsvReader(InputLines& lines, std::string header) : lines_(lines) {
    delimiter_ = header.find(',') != std::string::npos   ? ','
                 : header.find(';') != std::string::npos ? ';'
                 : header.find('\t') != std::string::npos ? '\t'
                                                           : ',';
    lines_.push_back(std::move(header));
    std::vector<std::string> names;
    int at = 0;
    record(names, at);
    bool usable = false;
    for (std::string& name : names) {
      name = trimmed(text_of(name, at));
      Column c = column_of(name);
      if (c.role != ColumnRole::kUnknown && c.role != ColumnRole::kRestated && c.role != ColumnRole::kPhoneType &&
          c.role != ColumnRole::kKept && c.role != ColumnRole::kEmailType)
        usable = true;
      columns_.push_back(std::move(c));
    }
    names_ = std::move(names);
    if (!usable)
      lines_.fail_at(at, "neither a vCard file nor a CSV file with a header naming card fields");
  }

  const char* format() const override { return "CSV"; }

  std::string file_note() const override {
    if (windows_1252_from_ == 0) return {};
    return "not UTF-8 (from line " + std::to_string(windows_1252_from_) +
           "): read as Windows-1252 (--charset NAME reads it in another character set)";
  }

  // A CSV row is made a contact as it is read.
  void make(ContactSource& source, Contact& c) const override { std::swap(c, source.contact); }

  bool take(ContactSource& source) override {
    Contact& c = source.contact;
    std::vector<std::string>& fields = fields_;
    int at = 0;
    do {
      if (!record(fields, at)) return false;
    } while (fields.size() == 1 && trimmed(fields[0]).empty());
    c.clear();
    c.line = at;
    if (fields.size() > columns_.size()) {
      bool extra = std::any_of(fields.begin() + static_cast<std::ptrdiff_t>(columns_.size()), fields.end(),
                               [](const std::string& f) { return !trimmed(f).empty(); });
      if (extra)
        c.notices.push_back({at, "(row)",
                             "this row has " + std::to_string(fields.size()) + " fields, the header " +
                                 std::to_string(columns_.size()) + ": the fields beyond the header are not read",
                             ""});
    }
    fields.resize(columns_.size());
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = trimmed(value_of(c, i, fields[i], at));
    std::vector<std::string> address_groups, middle, prefixes, suffixes;
    std::string given;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const std::string& value = fields[i];
      if (value.empty() || filler_value(names_[i], value)) continue;
      const Column& column = columns_[i];
      switch (column.role) {
        case ColumnRole::kLast: c.last = value; break;
        case ColumnRole::kFirst: c.first = given = value; break;
        case ColumnRole::kMiddle: middle.push_back(value); break;
        case ColumnRole::kFullName: c.full_name = value; break;
        case ColumnRole::kPrefix: prefixes.push_back(value); break;
        case ColumnRole::kSuffix: suffixes.push_back(value); break;
        case ColumnRole::kStreet: case ColumnRole::kStreetMore: case ColumnRole::kCity:
        case ColumnRole::kRegion: case ColumnRole::kPostalCode: case ColumnRole::kCountry:
          place_address(c, address_groups, column, value);
          break;
        case ColumnRole::kPhone: place_phones(c, fields, i, value, false); break;
        case ColumnRole::kFax: place_phones(c, fields, i, value, true); break;
        case ColumnRole::kSecretary: c.secretaries.push_back({value, secretary_line(value)}); break;
        case ColumnRole::kNotes: c.notes.push_back({value, note_line(value)}); break;
        case ColumnRole::kKept: keep(c, fields, i, value); break;
        case ColumnRole::kUnknown:
          c.other.push_back("X-KESTROVA-CSV;X-COLUMN=" + parameter(names_[i]) + ":" + escaped(value));
          c.other_names.push_back("\"" + names_[i] + "\"");
          break;
        case ColumnRole::kRelation:
          if (group_type(fields, i, ColumnRole::kRelationType) == "assistant") {
            c.secretaries.push_back({value, secretary_line(value)});
          } else {
            c.other.push_back("RELATED;VALUE=text:" + escaped(value));
            c.other_names.push_back("RELATED");
          }
          break;
        case ColumnRole::kPhoneType: case ColumnRole::kEmailType: case ColumnRole::kRelationType:
        case ColumnRole::kRestated:
          break;
      }
    }
    if (c.first.empty() && !middle.empty()) c.first = middle.front();
    else for (const std::string& m : middle) c.first += " " + m;
    if (!c.full_name.empty()) c.full_name_line = "FN:" + escaped(c.full_name);
    auto joined = [](const std::vector<std::string>& v) {
      std::string out;
      for (const std::string& s : v) out += (out.empty() ? "" : ",") + escaped(s);
      return out;
    };
    if (!c.last.empty() || !c.first.empty()) {
      c.name_line = "N:" + escaped(c.last) + ";" + escaped(c.first) + ";;" + joined(prefixes) + ";" + joined(suffixes);
      // The middle names stand apart in the property, though the card puts them after the first.
      if (!middle.empty())
        c.name_line = "N:" + escaped(c.last) + ";" + escaped(given) + ";" + joined(middle) + ";" +
                      joined(prefixes) + ";" + joined(suffixes);
    }
    for (std::size_t i = 0; i < c.addresses.size(); ++i) {
      ContactAddress& a = c.addresses[i];
      const std::string& group = address_groups[i];
      const std::string type = group == "home" ? "home" : group == "business" || group == "work" ? "work" : "";
      a.line = std::string("ADR") + (type.empty() ? "" : ";TYPE=" + type) + ":;;" + escaped(a.street) + ";" +
               escaped(a.city) + ";" + escaped(a.region) + ";" + escaped(a.postal_code) + ";" + escaped(a.country);
    }
    return true;
  }

 private:
  // Column `i`'s value in UTF-8, as text_of() reads it; in a file the user said is UTF-8, a value
  // that is not is skipped with a notice naming the column.
  std::string value_of(Contact& c, std::size_t i, const std::string& field, int at) {
    if (lines_.said_utf8() && !valid_utf8(field)) {
      c.notices.push_back({at, "\"" + names_[i] + "\"", "not UTF-8 text, skipped", field});
      return {};
    }
    return text_of(field, at);
  }

  // A field's text in UTF-8: as it is when it is UTF-8, else read as Windows-1252.
  std::string text_of(const std::string& field, int at) {
    if (valid_utf8(field)) return field;
    if (windows_1252_from_ == 0) windows_1252_from_ = at;
    std::string out;
    if (to_utf8(field, "WINDOWS-1252", out) == Converted::kDone) return out;
    return latin1_to_utf8(field, true);
  }

  static void place_address(Contact& c, std::vector<std::string>& groups, const Column& column, const std::string& value) {
    auto it = std::find(groups.begin(), groups.end(), column.group);
    if (it == groups.end()) {
      groups.push_back(column.group);
      c.addresses.emplace_back();
      it = groups.end() - 1;
    }
    ContactAddress& a = c.addresses[static_cast<std::size_t>(it - groups.begin())];
    switch (column.role) {
      case ColumnRole::kStreet: a.street = value + (a.street.empty() ? "" : ", " + a.street); break;
      case ColumnRole::kStreetMore: a.street += (a.street.empty() ? "" : ", ") + value; break;
      case ColumnRole::kCity: a.city = value; break;
      case ColumnRole::kRegion: a.region = value; break;
      case ColumnRole::kPostalCode: a.postal_code = value; break;
      default: a.country = value; break;
    }
  }

  // The value of the type column of `i`'s group (a phone's "Phone 1 - Type", an e-mail's), lower case.
  std::string group_type(const std::vector<std::string>& fields, std::size_t i, ColumnRole type_role) const {
    if (columns_[i].group.empty()) return {};
    for (std::size_t k = 0; k < columns_.size(); ++k)
      if (columns_[k].role == type_role && columns_[k].group == columns_[i].group) return lower(fields[k]);
    return {};
  }

  // A phone column may hold several numbers separated by " ::: " (as one common export writes
  // them); a phone with a type column of its group is of the type it says.
  void place_phones(Contact& c, const std::vector<std::string>& fields, std::size_t i, const std::string& value,
                    bool fax) const {
    std::string type = columns_[i].type;
    if (!fax && !columns_[i].group.empty()) {
      std::string said = group_type(fields, i, ColumnRole::kPhoneType);
      said.erase(0, std::min(said.find_first_not_of("* "), said.size()));
      fax = said.find("fax") != std::string::npos;
      type = fax ? (said.find("home") != std::string::npos ? "home,fax" : said.find("work") != std::string::npos ? "work,fax" : "fax")
             : said == "mobile" ? "cell"
             : said.empty() ? type : said;
    }
    if (fax && type.empty()) type = "fax";
    const PhoneKind kind = fax ? PhoneKind::kFax
                           : type == "work" ? PhoneKind::kWork
                           : type == "home" ? PhoneKind::kHome
                                            : PhoneKind::kOther;
    std::size_t start = 0;
    for (;;) {
      std::size_t sep = value.find(" ::: ", start);
      std::string number = trimmed(value.substr(start, sep - start));
      // A card's own picture form ("(212)-555-1234") is written as the export writes it.
      if (!number.empty())
        c.phones.push_back({number, kind,
                            std::string("TEL") + (type.empty() ? "" : ";TYPE=" + type) + ":" + escaped(phone_text(number))});
      if (sep == std::string::npos) break;
      start = sep + 5;
    }
  }

  void keep(Contact& c, const std::vector<std::string>& fields, std::size_t i, const std::string& value) {
    const Column& column = columns_[i];
    std::string type = column.type;
    if (column.property == "EMAIL") {
      std::string said = group_type(fields, i, ColumnRole::kEmailType);
      said.erase(0, std::min(said.find_first_not_of("* "), said.size()));
      if (!said.empty()) type = said;
    }
    std::size_t start = 0;
    // Several addresses in one column, as one export writes them.
    for (;;) {
      std::size_t sep = column.property == "EMAIL" ? value.find(" ::: ", start) : std::string::npos;
      std::string one = trimmed(value.substr(start, sep - start));
      if (!one.empty()) {
        c.other.push_back(column.property + (type.empty() ? "" : ";TYPE=" + type) + ":" +
                          (column.property == "CATEGORIES" ? one : escaped(one)));
        c.other_names.push_back(column.property);
      }
      if (sep == std::string::npos) break;
      start = sep + 5;
    }
  }

  // One record, which may run over several lines inside quotes; `at` is its first line.
  bool record(std::vector<std::string>& fields, int& at) {
    std::string line;
    if (!lines_.next(line)) return false;
    at = lines_.line_number();
    fields.assign(1, std::string());
    bool quoted = false, was_quoted = false;
    std::size_t total = 0;
    for (;;) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        std::string& field = fields.back();
        if (quoted) {
          if (c != '"') field += c;
          else if (i + 1 < line.size() && line[i + 1] == '"') field += line[++i];
          else quoted = false;
        } else if (c == '"' && field.find_first_not_of(' ') == std::string::npos && !was_quoted) {
          field.clear();
          quoted = was_quoted = true;
        } else if (c == delimiter_) {
          fields.emplace_back();
          was_quoted = false;
        } else {
          field += c;
        }
      }
      if (!quoted) return true;
      total += line.size() + 1;
      if (total > kMaxLine) lines_.fail_at(at, "a quoted field begun on this line runs on for over 1 MiB (a quote that never closes?)");
      if (!lines_.next(line)) lines_.fail_at(at, "a quoted field begun on this line never closes");
      fields.back() += '\n';
    }
  }

  InputLines& lines_;
  char delimiter_ = ',';
  std::vector<Column> columns_;
  std::vector<std::string> names_;  // the header's names, in UTF-8
  std::vector<std::string> fields_;
  int windows_1252_from_ = 0;  // the first line read as Windows-1252, 0 while none
};

}  // namespace

std::unique_ptr<ContactReader> csv_reader(InputLines& lines, std::string header) {
  return std::make_unique<CsvReader>(lines, std::move(header));
}

}  // namespace exchange
