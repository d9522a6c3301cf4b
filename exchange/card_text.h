// Text between the outside world and the cards: the cards hold code page 437, files and terminals
// UTF-8. Into a card, a character code page 437 lacks becomes its closest letter or sign where one
// keeps the meaning ("ł" as "l", "“" as '"'), else "?"; every such change is named (the "?" ones
// counted) so the import can report it. Out of a card, every byte is the character the screen shows for it, so no card can
// put a control character into a file or a terminal. It never decides what to do with a change.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct CardText {
  std::string cp437;
  std::vector<std::string> changes;  // one per kind of change, e.g. "\"ł\" became \"l\""
  int lacking = 0;                   // characters with no close one in code page 437, each now "?"
};

// `utf8` must be valid UTF-8.
CardText to_card_text(std::string_view utf8);
std::string from_card_text(std::string_view cp437);
void append_card_text(std::string& out, std::string_view cp437);

bool valid_utf8(std::string_view text);
// Text from outside (an input file, a file name, the command line) made safe to print on a
// terminal: line breaks and tabs as \n, \r and \t, every other control character (C0, DEL and the
// C1 range) and every byte that is not UTF-8 as \xNN, and every format character (Unicode's category
// Cf: bidirectional overrides and isolates, zero-width characters ...) and line or paragraph
// separator as \uXXXX (\UXXXXXXXX beyond U+FFFF), so no outside text can send an escape sequence to
// the user's terminal, nor turn or hide the text printed around it.
std::string printable(std::string_view text);
// Bytes of ISO 8859-1 or Windows-1252 (the character sets older phones name) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes, bool windows_1252);

}  // namespace exchange
