// The kept text of a card, written and read.
#include "exchange/kept_text.h"

#include <array>

namespace exchange {

namespace {

constexpr std::array<std::string_view, 11> kNames = {"LAST",  "FIRST",  "STREET", "CITY",      "STATE", "ZIP",
                                                     "PHONE1", "PHONE2", "FAX",    "SECRETARY", "NOTES"};

bool field_named(std::string_view name, CardField& field) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) {
      field = static_cast<CardField>(i);
      return true;
    }
  return false;
}

}  // namespace

std::string_view card_field_name(CardField f) { return kNames[static_cast<std::size_t>(f)]; }

void append_kept_text(std::string& out, const std::vector<KeptLine>& lines) {
  for (const KeptLine& k : lines) {
    if (!out.empty()) out += '\n';
    for (const auto& [field, value] : k.stands_for) {
      out += '\t';
      out += card_field_name(field);
      out += '=';
      out += value;
    }
    if (!k.stands_for.empty()) out += '\t';
    out += k.line;
  }
}

void read_kept_text(std::string_view text, std::vector<KeptLine>& out) {
  out.clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    KeptLine k;
    while (!line.empty() && line.front() == '\t') {
      std::size_t next = line.find('\t', 1);
      std::string_view entry = line.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
      std::size_t eq = entry.find('=');
      CardField field{};
      if (next == std::string_view::npos || eq == std::string_view::npos || !field_named(entry.substr(0, eq), field))
        break;
      k.stands_for.emplace_back(field, std::string(entry.substr(eq + 1)));
      line.remove_prefix(next);
    }
    if (!k.stands_for.empty() && !line.empty() && line.front() == '\t') line.remove_prefix(1);
    k.line.assign(line);
    if (!k.line.empty()) out.push_back(std::move(k));
  }
}

}  // namespace exchange
