// The export's own content lines.
#include "exchange/vcard_lines.h"

namespace exchange {

namespace {

// This must name every character append_escaped changes, because a text with none of them is
// copied whole.
bool special(char c) { return c == '\\' || c == ',' || c == ';' || c == '\r' || c == '\n'; }

}  // namespace

void append_escaped(std::string& out, std::string_view utf8) {
  // A plain loop: find_first_of would search the set once for every character.
  std::size_t plain = 0;
  while (plain < utf8.size() && !special(utf8[plain])) ++plain;
  if (plain == utf8.size()) {
    out.append(utf8);
    return;
  }
  out.append(utf8.substr(0, plain));
  for (std::size_t i = plain; i < utf8.size(); ++i) {
    char c = utf8[i];
    // The CR of a CRLF pair is dropped and its LF writes the escape, so the pair gives one "\n",
    // not two; a lone CR gives one as well.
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

// The last name comes first in the arguments but last in the line. The blank is written only
// between two names, so "Doe" without a first name gives "FN:Doe".
void append_fn_line(std::string& out, std::string_view last, std::string_view first) {
  out += "FN:";
  append_escaped(out, first);
  if (!first.empty() && !last.empty()) out += ' ';
  append_escaped(out, last);
}

void append_n_line(std::string& out, std::string_view last, std::string_view first) {
  out += "N:";
  append_escaped(out, last);
  out += ';';
  append_escaped(out, first);
  // N has five components, and the three after the first name stay empty: "N:Doe;Jane;;;".
  out += ";;;";
}

void append_adr_line(std::string& out, std::string_view street, std::string_view city, std::string_view state,
                     std::string_view zip) {
  if (street.empty() && city.empty() && state.empty() && zip.empty()) return;
  // ADR has seven components: two empty ones stand before the street, and the semicolon after the
  // zip leaves an empty country at the end, as in "ADR:;;1 Main St;Troy;NY;12180;".
  out += "ADR:;;";
  for (std::string_view part : {street, city, state, zip}) {
    append_escaped(out, part);
    out += ';';
  }
}

ContentLine fn_line(std::string_view last, std::string_view first) {
  ContentLine out;
  append_fn_line(out, last, first);
  return out;
}

ContentLine n_line(std::string_view last, std::string_view first) {
  ContentLine out;
  append_n_line(out, last, first);
  return out;
}

ContentLine adr_line(std::string_view street, std::string_view city, std::string_view state, std::string_view zip) {
  ContentLine out;
  append_adr_line(out, street, city, state, zip);
  return out;
}

namespace {

// "(###)-###-####" with every digit place filled.
bool whole_picture(std::string_view picture) {
  bool whole = picture.size() == 14 && picture[0] == '(' && picture[4] == ')' && picture[5] == '-' && picture[9] == '-';
  // The size is tested again because the loop runs on after a wrong shape, when a shorter text may
  // not have this index.
  for (std::size_t i : {1, 2, 3, 6, 7, 8, 10, 11, 12, 13})
    whole = whole && i < picture.size() && picture[i] >= '0' && picture[i] <= '9';
  return whole;
}

}  // namespace

std::string phone_text(std::string_view picture) {
  std::string out(picture);
  // Index 5 is the hyphen after the closing parenthesis; the length stays the same.
  if (whole_picture(picture)) out[5] = ' ';
  return out;
}

void append_tel_line(std::string& out, std::string_view picture, PhoneKind kind) {
  bool any_digit = false;
  for (char c : picture) any_digit = any_digit || (c >= '0' && c <= '9');
  // A picture with blanks at every digit place still has its punctuation, so it is the digits that
  // decide whether there is a number to write.
  if (!any_digit) return;
  // Any kind but fax and home is written as work, kOther included.
  out += kind == PhoneKind::kFax ? "TEL;TYPE=fax:" : kind == PhoneKind::kHome ? "TEL;TYPE=home:" : "TEL;TYPE=work:";
  // An offset is kept, not a pointer, because the append may move the buffer of `out`.
  const std::size_t at = out.size();
  append_escaped(out, picture);
  // "(212)-555-1234" as people write it, "(212) 555-1234", when every digit place is filled.
  const std::string_view written(out.data() + at, out.size() - at);
  if (whole_picture(written)) out[at + 5] = ' ';
}

void append_secretary_line(std::string& out, std::string_view secretary) {
  if (secretary.empty()) return;
  // The reader's kind_of knows this same name as Kind::kSecretary, so the two must change together
  // for an exported secretary to be read back as one.
  out += "X-KESTROVA-SECRETARY:";
  append_escaped(out, secretary);
}

void append_note_line(std::string& out, std::string_view note) {
  if (note.empty()) return;
  out += "NOTE:";
  append_escaped(out, note);
}

ContentLine tel_line(std::string_view picture, PhoneKind kind) {
  ContentLine out;
  append_tel_line(out, picture, kind);
  return out;
}

ContentLine secretary_line(std::string_view secretary) {
  ContentLine out;
  append_secretary_line(out, secretary);
  return out;
}

ContentLine note_line(std::string_view note) {
  ContentLine out;
  append_note_line(out, note);
  return out;
}

}  // namespace exchange
