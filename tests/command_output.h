// What the reading commands of a soak run wrote, read back: the Notes of every card an export (CSV
// or vCard 4.0) or a find listed, and what is wrong with the text's form, if anything. Written
// independently of the program's own readers, so a fault in those cannot hide one in the writers.
// It never opens the address file.
#pragma once
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace command_output {

// Each reader returns what is wrong with `text` (empty when well-formed) and appends the Notes of
// every card to `notes` ("" for a card without Notes).

// The CSV export: the header line, then one record of the 11 fields per card, each ended by CRLF;
// a field holding a comma, quote or line break is quoted, its quotes doubled.
inline std::string csv(std::string_view text, std::vector<std::string>& notes) {
  constexpr std::string_view kHeader = "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n";
  if (text.substr(0, kHeader.size()) != kHeader) return "no CSV header line";
  std::size_t i = kHeader.size();
  long record = 1;
  while (i < text.size()) {
    ++record;
    std::vector<std::string> fields(1);
    for (;;) {
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          if (i >= text.size()) return "record " + std::to_string(record) + ": a quote is never closed";
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') ++i;
            else break;
          }
          fields.back() += text[i];
        }
        ++i;
      }
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' && text[i] != '"')
        fields.back() += text[i++];
      if (i < text.size() && text[i] == '"') return "record " + std::to_string(record) + ": a quote inside a field";
      if (i < text.size() && text[i] == ',') {
        fields.emplace_back();
        ++i;
        continue;
      }
      if (text.substr(i, 2) != "\r\n") return "record " + std::to_string(record) + " does not end with CRLF";
      i += 2;
      break;
    }
    if (fields.size() != 11)
      return "record " + std::to_string(record) + " has " + std::to_string(fields.size()) + " fields, not 11";
    notes.push_back(fields[10]);
  }
  return "";
}

// The vCard export: cards of BEGIN:VCARD, VERSION:4.0, properties with an FN among them, and
// END:VCARD, each line ended by CRLF; a long line is folded (its continuation begins with a space).
inline std::string vcard(std::string_view text, std::vector<std::string>& notes) {
  enum class At { kOutside, kBegun, kInside } at = At::kOutside;
  bool named = false;
  std::string line, note;
  long number = 0;  // of the line in hand; 0 before the first
  // One content line, unfolded: what is wrong with it where it stands, or "".
  auto take = [&]() -> std::string {
    const std::string where = "line " + std::to_string(number) + " (" + line.substr(0, 40) + ")";
    if (at == At::kOutside) {
      if (line != "BEGIN:VCARD") return where + " is outside a card";
      at = At::kBegun;
      named = false;
      note.clear();
    } else if (at == At::kBegun) {
      if (line != "VERSION:4.0") return where + " follows BEGIN:VCARD instead of VERSION:4.0";
      at = At::kInside;
    } else if (line == "END:VCARD") {
      if (!named) return where + " ends a card without FN";
      notes.push_back(note);
      at = At::kOutside;
    } else if (line == "BEGIN:VCARD") {
      return where + " begins a card inside a card";
    } else if (line.find(':') == std::string::npos) {
      return where + " is no property";
    } else if (line.rfind("FN:", 0) == 0) {
      named = true;
    } else if (line.rfind("NOTE:", 0) == 0) {
      for (std::size_t k = 5; k < line.size(); ++k) {
        if (line[k] == '\\' && k + 1 < line.size()) ++k;
        note += line[k];
      }
    }
    return "";
  };
  long physical = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text.find("\r\n", i);
    if (end == std::string_view::npos) return "the last line does not end with CRLF";
    const std::string_view part = text.substr(i, end - i);
    ++physical;
    i = end + 2;
    if (!part.empty() && part[0] == ' ') {
      if (number == 0) return "the text begins with a continuation line";
      line += part.substr(1);
      continue;
    }
    if (number != 0)
      if (std::string error = take(); !error.empty()) return error;
    line = part;
    number = physical;
  }
  if (number != 0)
    if (std::string error = take(); !error.empty()) return error;
  if (at != At::kOutside) return "the last card has no END:VCARD";
  return "";
}

// A find: the line "N cards match "TEXT"" (or "1 card matches", or "no card matches" and nothing
// after it), then N lines of three tab-separated columns, the third ending with the Notes after
// "; " (or being them, for a card with nothing else to show).
inline std::string found(std::string_view text, std::vector<std::string>& notes) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return "no first line";
  std::string_view first = text.substr(0, end);
  long count = -1;
  if (first.rfind("no card matches \"", 0) == 0) count = 0;
  else if (first.rfind("1 card matches \"", 0) == 0) count = 1;
  else if (std::size_t space = first.find(" cards match \""); space != std::string_view::npos)
    count = std::atol(std::string(first.substr(0, space)).c_str());
  if (count < 0 || first.back() != '"') return "first line \"" + std::string(first) + "\" gives no count";
  long lines = 0;
  for (std::size_t i = end + 1; i < text.size(); i = end + 1) {
    end = text.find('\n', i);
    if (end == std::string_view::npos) return "the last line has no end";
    std::string_view line = text.substr(i, end - i);
    std::size_t tab1 = line.find('\t'), tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos)
      return "line " + std::to_string(lines + 2) + " has not three columns";
    std::string_view info = line.substr(tab2 + 1);
    std::size_t last = info.rfind("; ");
    notes.emplace_back(last == std::string_view::npos ? info : info.substr(last + 2));
    ++lines;
  }
  if (lines != count) return "the first line counts " + std::to_string(count) + " cards, " + std::to_string(lines) + " follow";
  return "";
}

}  // namespace command_output
