// The vCard content lines the export writes for a card's fields (UTF-8, unfolded, without their
// line end), and the escapes of a text value. The writer writes them; the card builder compares a
// contact's own lines with them, to keep beside the card only those the export would not write
// back the same.
// It never reads a card or a file: it takes the fields' texts in UTF-8.
#pragma once
#include <string>
#include <string_view>

#include "exchange/contact.h"

namespace exchange {

// Appends `utf8` escaped as a vCard text value: backslash, comma, semicolon and line breaks.
void append_escaped(std::string& out, std::string_view utf8);
std::string escaped(std::string_view utf8);

// Each line also as an append to `out` (nothing appended where the line would be empty), so the
// writer builds its lines in its output without a string of their own.
void append_fn_line(std::string& out, std::string_view last, std::string_view first);
void append_n_line(std::string& out, std::string_view last, std::string_view first);
void append_adr_line(std::string& out, std::string_view street, std::string_view city, std::string_view state,
                     std::string_view zip);
void append_tel_line(std::string& out, std::string_view picture, PhoneKind kind);
void append_secretary_line(std::string& out, std::string_view secretary);
void append_note_line(std::string& out, std::string_view note);

ContentLine fn_line(std::string_view last, std::string_view first);
ContentLine n_line(std::string_view last, std::string_view first);
// "" when every part is blank.
ContentLine adr_line(std::string_view street, std::string_view city, std::string_view state, std::string_view zip);
// The phone of a card field ("(212)-555-1234") as people write it: "(212) 555-1234"; a partial
// number as it stands.
std::string phone_text(std::string_view picture);
// "" when the field holds no digit. `kind`: kWork for the first phone, kHome for the second, kFax.
ContentLine tel_line(std::string_view picture, PhoneKind kind);
ContentLine secretary_line(std::string_view secretary);  // "" when blank
ContentLine note_line(std::string_view note);            // "" when blank

}  // namespace exchange
