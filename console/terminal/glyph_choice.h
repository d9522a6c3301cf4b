// The Unicode character a terminal shows for a code of the adapter's character generator. A terminal
// cannot load glyphs, so a redefined glyph is shown as the character that best matches its shape.
// It only chooses characters; it never draws.
#pragma once
#include <cstdint>

#include "pc/text_adapter.h"

namespace console {

// The built-in code page 437 character for a standard glyph. A loaded glyph without any lit pixel is
// a blank and one with every pixel lit a full block; any other loaded glyph keeps the character of its
// code, whose meaning is what the program relies on.
char32_t best_unicode_for(uint8_t code, const pc::Glyph& glyph);

}  // namespace console
