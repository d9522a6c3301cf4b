// The kept text of a card, written and read.
#include "exchange/kept_text.h"

#include <array>

namespace exchange {

namespace {

// The order must follow CardField, because card_field_name indexes this table with the enum and
// field_named casts the index back to it. The names also stand in kept text already written, so
// read_kept_text would no longer recognise a renamed one there.
constexpr std::array<std::string_view, 11> kNames = {"LAST",  "FIRST",  "STREET", "CITY",      "STATE", "ZIP",
                                                     "PHONE1", "PHONE2", "FAX",    "SECRETARY", "NOTES"};

// Compares exactly, letter case included, and leaves `field` untouched when it returns false.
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

ParsedLine parse_line(std::string_view line) {
  ParsedLine p;
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  // A colon inside double quotes belongs to a parameter's value, so the head ends at the first one
  // outside them.
  for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) colon = i;
  }
  // Without a colon the whole line is the head and the value is empty.
  std::string_view head = line.substr(0, colon), v = colon == std::string_view::npos ? "" : line.substr(colon + 1);
  std::size_t semi = head.find(';');
  std::string_view name = head.substr(0, semi);
  if (auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  for (char c : name) p.name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  while (semi != std::string_view::npos) {
    std::size_t next = head.find(';', semi + 1);
    std::string_view param = head.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1);
    semi = next;
    std::string lower;
    for (char c : param) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    std::string_view t = lower;
    // "TYPE=home" and a bare "HOME" both give the type "home"; a parameter with another name is
    // passed over.
    if (t.starts_with("type=")) t.remove_prefix(5);
    else if (t.find('=') != std::string_view::npos) continue;
    if (!t.empty() && t.front() == '"') t = t.substr(1, t.size() >= 2 ? t.size() - 2 : 0);
    p.types += (p.types.empty() ? "" : ",") + std::string(t);
  }
  // Even an empty value has one component, so kept_full_name may take parts[0] unchecked.
  p.parts.emplace_back();
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    // An escaped semicolon stays in its component: "a\;b;c" gives "a;b" and "c". A backslash that
    // ends the value is kept as it is.
    if (c == '\\' && i + 1 < v.size()) {
      char e = v[++i];
      p.parts.back() += e == 'n' || e == 'N' ? '\n' : e;
    } else if (c == ';') {
      p.parts.emplace_back();
    } else {
      p.parts.back() += c;
    }
  }
  return p;
}

// A single kept line must stand for both names with the values given, or it is passed over. An FN
// wins wherever it comes in the list; the first N that gives a name is held back until the loop
// has found no FN.
std::string kept_full_name(const std::vector<KeptLine>& kept, std::string_view last, std::string_view first) {
  auto holds_name = [&](const KeptLine& k) {
    bool with_last = false, with_first = false;
    for (const auto& [field, value] : k.stands_for) {
      with_last = with_last || (field == CardField::kLast && value == last);
      with_first = with_first || (field == CardField::kFirst && value == first);
    }
    return with_last && with_first;
  };
  std::string from_n;
  for (const KeptLine& k : kept) {
    if (!holds_name(k)) continue;
    ParsedLine p = parse_line(k.line);
    if (p.name == "FN") {
      std::string full;
      // parse_line splits at semicolons, which separate nothing in an FN, so the pieces are joined
      // again.
      for (std::size_t i = 0; i < p.parts.size(); ++i) full += (i > 0 ? ";" : "") + p.parts[i];
      return full;
    }
    if (p.name == "N" && from_n.empty()) {
      const std::string& family = p.parts[0];
      const std::string given = p.parts.size() > 1 ? p.parts[1] : std::string();
      from_n = given + (given.empty() || family.empty() ? "" : " ") + family;
    }
  }
  return from_n;
}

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
      // The content line itself ends the loop, even when it holds a tab, because what stands
      // before that tab is not a known field name with "=".
      if (next == std::string_view::npos || eq == std::string_view::npos || !field_named(entry.substr(0, eq), field))
        break;
      k.stands_for.emplace_back(field, std::string(entry.substr(eq + 1)));
      // The closing tab stays, as it may open the next entry: "\tLAST=Doe\tFN:Doe" loses nine
      // characters and leaves "\tFN:Doe".
      line.remove_prefix(next);
    }
    // The tab before the content goes only when an entry was read; otherwise it stays part of the
    // line.
    if (!k.stands_for.empty() && !line.empty() && line.front() == '\t') line.remove_prefix(1);
    k.line.assign(line);
    if (!k.line.empty()) out.push_back(std::move(k));
  }
}

}  // namespace exchange
