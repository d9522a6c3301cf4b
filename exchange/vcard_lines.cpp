// The export's own content lines.
#include "exchange/vcard_lines.h"

namespace exchange {

void append_escaped(std::string& out, std::string_view utf8) {
  std::size_t plain = utf8.find_first_of("\\,;\r\n");
  if (plain == std::string_view::npos) {
    out.append(utf8);
    return;
  }
  out.append(utf8.substr(0, plain));
  for (std::size_t i = plain; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
}

std::string escaped(std::string_view utf8) {
  std::string out;
  append_escaped(out, utf8);
  return out;
}

ContentLine fn_line(std::string_view last, std::string_view first) {
  ContentLine out = "FN:";
  append_escaped(out, first);
  if (!first.empty() && !last.empty()) out += ' ';
  append_escaped(out, last);
  return out;
}

ContentLine n_line(std::string_view last, std::string_view first) {
  ContentLine out = "N:";
  append_escaped(out, last);
  out += ';';
  append_escaped(out, first);
  out += ";;;";
  return out;
}

ContentLine adr_line(std::string_view street, std::string_view city, std::string_view state, std::string_view zip) {
  if (street.empty() && city.empty() && state.empty() && zip.empty()) return {};
  ContentLine out = "ADR:;;";
  for (std::string_view part : {street, city, state, zip}) {
    append_escaped(out, part);
    out += ';';
  }
  return out;
}

std::string phone_text(std::string_view picture) {
  // "(###)-###-####" with every digit place filled.
  bool whole = picture.size() == 14 && picture[0] == '(' && picture[4] == ')' && picture[5] == '-' && picture[9] == '-';
  for (std::size_t i : {1, 2, 3, 6, 7, 8, 10, 11, 12, 13})
    whole = whole && i < picture.size() && picture[i] >= '0' && picture[i] <= '9';
  if (!whole) return std::string(picture);
  std::string out(picture);
  out[5] = ' ';
  return out;
}

ContentLine tel_line(std::string_view picture, PhoneKind kind) {
  bool any_digit = false;
  for (char c : picture) any_digit = any_digit || (c >= '0' && c <= '9');
  if (!any_digit) return {};
  ContentLine out = kind == PhoneKind::kFax ? "TEL;TYPE=fax:" : kind == PhoneKind::kHome ? "TEL;TYPE=home:" : "TEL;TYPE=work:";
  append_escaped(out, phone_text(picture));
  return out;
}

ContentLine secretary_line(std::string_view secretary) {
  if (secretary.empty()) return {};
  ContentLine out = "X-KESTROVA-SECRETARY:";
  append_escaped(out, secretary);
  return out;
}

ContentLine note_line(std::string_view note) {
  if (note.empty()) return {};
  ContentLine out = "NOTE:";
  append_escaped(out, note);
  return out;
}

}  // namespace exchange
