// The character set's choice for each character: the locale's own, the line-drawing set, ASCII.
#include "console/terminal/terminal_charset.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/terminal/glyph_candidates.h"
#include "pc/code_page_437.h"

namespace console {

namespace {

// The line-drawing set's letters (as curses' ACS_ names them) for a box piece by its arms, whatever
// their weight: a terminal's set has single lines only.
std::optional<char> box_letter(const pc::BoxArms& a) {
  const bool up = a.up != 0, right = a.right != 0, down = a.down != 0, left = a.left != 0;
  if ((left || right) && !up && !down) return 'q';
  if ((up || down) && !left && !right) return 'x';
  if (!up && right && down && !left) return 'l';
  if (!up && !right && down && left) return 'k';
  if (up && right && !down && !left) return 'm';
  if (up && !right && !down && left) return 'j';
  if (up && right && down && !left) return 't';
  if (up && !right && down && left) return 'u';
  if (!up && right && down && left) return 'w';
  if (up && right && !down && left) return 'v';
  if (up && right && down && left) return 'n';
  return std::nullopt;
}

// Other characters of the line-drawing set.
struct LineDrawing {
  char32_t ch;
  char letter;
};
constexpr LineDrawing kLineDrawing[] = {
    {U'█', '0'}, {U'░', 'a'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'·', '~'}, {U'∙', '~'}, {U'°', 'f'},
    {U'±', 'g'}, {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'}, {U'£', '}'}, {U'♦', '`'}, {U'↑', '-'},
    {U'↓', '.'}, {U'←', ','}, {U'→', '+'}, {U'▲', '-'}, {U'▼', '.'}, {U'►', '+'}, {U'◄', ','},
};

// The nearest ASCII character for each code page 437 character below the space and from 7Fh on.
constexpr std::string_view kAsciiBelowSpace = " oov+++*#o#mfdd*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiFrom7F =
    "^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(kAsciiBelowSpace.size() == 0x20 && kAsciiFrom7F.size() == 0x81);

// Whether the locale's charset writes the character as one byte.
bool locale_has(char32_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, static_cast<wchar_t>(c), &state) == 1;
}

}  // namespace

TerminalCharacter TerminalCharset::of(char32_t c) const {
  if (c >= U' ' && c < 0x7F) return {static_cast<wchar_t>(c), false};
  if (utf8_) return {static_cast<wchar_t>(c), false};
  if (c >= 0xA0 && locale_has(c)) return {static_cast<wchar_t>(c), false};
  if (std::optional<pc::BoxArms> arms = box_arms(c))
    if (std::optional<char> letter = box_letter(*arms)) return {static_cast<wchar_t>(*letter), true};
  for (const LineDrawing& l : kLineDrawing)
    if (l.ch == c) return {static_cast<wchar_t>(l.letter), true};
  if (char letter = small_capital_letter(c); letter != 0) return {static_cast<wchar_t>(letter), false};
  if (std::optional<uint8_t> code = pc::unicode_to_cp437(c)) {
    if (*code < 0x20) return {static_cast<wchar_t>(kAsciiBelowSpace[*code]), false};
    if (*code >= 0x7F) return {static_cast<wchar_t>(kAsciiFrom7F[*code - 0x7F]), false};
  }
  return {L'?', false};
}

}  // namespace console
