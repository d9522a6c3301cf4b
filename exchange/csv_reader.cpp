// The CSV reader: records of quoted or plain fields, and the header's columns placed on a contact.
#include "exchange/csv_reader.h"

#include <algorithm>

#include "exchange/card_text.h"
#include "exchange/csv_columns.h"

namespace exchange {

namespace {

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
    for (const std::string& name : names) {
      Column c = column_of(name);
      if (c.role == ColumnRole::kUnknown) unknown_.push_back({name, 0});
      else if (c.role != ColumnRole::kRestated && c.role != ColumnRole::kPhoneType) usable = true;
      unknown_index_.push_back(c.role == ColumnRole::kUnknown ? static_cast<int>(unknown_.size()) - 1 : -1);
      columns_.push_back(std::move(c));
    }
    if (!usable)
      lines_.fail_at(at, "neither a vCard file nor a CSV file with a header naming card fields");
  }

  const char* format() const override { return "CSV"; }

  std::vector<std::string> ignored() const override {
    std::vector<std::string> out;
    for (const auto& [name, count] : unknown_)
      out.push_back("\"" + name + "\" (" +
                    (count == 0 ? std::string("no values") : std::to_string(count) + (count == 1 ? " card" : " cards")) +
                    ")");
    return out;
  }

  bool next(Contact& c) override {
    std::vector<std::string> fields;
    int at = 0;
    do {
      if (!record(fields, at)) return false;
    } while (fields.size() == 1 && fields[0].empty());
    if (fields.size() > columns_.size()) {
      bool extra = std::any_of(fields.begin() + static_cast<std::ptrdiff_t>(columns_.size()), fields.end(),
                               [](const std::string& f) { return !f.empty(); });
      if (extra)
        lines_.fail_at(at, "this row has " + std::to_string(fields.size()) + " fields, the header " +
                               std::to_string(columns_.size()));
    }
    fields.resize(columns_.size());
    c = Contact{};
    c.line = at;
    std::vector<std::string> address_groups;
    std::vector<std::string> middle;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const std::string& value = fields[i];
      if (value.empty()) continue;
      if (!valid_utf8(value)) lines_.fail_at(at, "not UTF-8 text in column \"" + header_name(i) + "\"");
      const Column& column = columns_[i];
      switch (column.role) {
        case ColumnRole::kLast: c.last = value; break;
        case ColumnRole::kFirst: c.first = value; break;
        case ColumnRole::kMiddle: middle.push_back(value); break;
        case ColumnRole::kFullName: c.full_name = value; break;
        case ColumnRole::kPrefix: c.unplaced.emplace_back("name prefix", value); break;
        case ColumnRole::kSuffix: c.unplaced.emplace_back("name suffix", value); break;
        case ColumnRole::kStreet: case ColumnRole::kStreetMore: case ColumnRole::kCity:
        case ColumnRole::kRegion: case ColumnRole::kPostalCode: case ColumnRole::kCountry:
          place_address(c, address_groups, column, value);
          break;
        case ColumnRole::kPhone: place_phones(c, fields, i, value, false); break;
        case ColumnRole::kFax: place_phones(c, fields, i, value, true); break;
        case ColumnRole::kSecretary: c.secretaries.push_back(value); break;
        case ColumnRole::kNotes: c.notes.push_back(value); break;
        case ColumnRole::kPhoneType: case ColumnRole::kRestated: break;
        case ColumnRole::kUnknown: ++unknown_[static_cast<std::size_t>(unknown_index_[i])].second; break;
      }
    }
    for (const std::string& m : middle) c.first += (c.first.empty() ? "" : " ") + m;
    return true;
  }

 private:
  std::string header_name(std::size_t i) const {
    int u = unknown_index_[i];
    return u >= 0 ? unknown_[static_cast<std::size_t>(u)].first : "column " + std::to_string(i + 1);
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

  // A phone column may hold several numbers separated by " ::: " (as one common export writes
  // them); a phone with a type column of its group is a fax when the type says so.
  void place_phones(Contact& c, const std::vector<std::string>& fields, std::size_t i, const std::string& value,
                    bool fax) const {
    if (!fax && !columns_[i].group.empty()) {
      for (std::size_t k = 0; k < columns_.size(); ++k) {
        if (columns_[k].role != ColumnRole::kPhoneType || columns_[k].group != columns_[i].group) continue;
        std::string type = fields[k];
        std::transform(type.begin(), type.end(), type.begin(), [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
        fax = type.find("fax") != std::string::npos;
      }
    }
    std::size_t start = 0;
    for (;;) {
      std::size_t sep = value.find(" ::: ", start);
      std::string number = value.substr(start, sep - start);
      if (!number.empty()) c.phones.push_back({number, fax});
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
        } else if (c == '"' && field.empty() && !was_quoted) {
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
  std::vector<std::pair<std::string, int>> unknown_;  // name, cards with a value in it
  std::vector<int> unknown_index_;
};

}  // namespace

std::unique_ptr<ContactReader> csv_reader(InputLines& lines, std::string header) {
  return std::make_unique<CsvReader>(lines, std::move(header));
}

}  // namespace exchange
