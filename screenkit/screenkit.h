// The screen kit's entries used at start-up and by the idle procedure: adapter detection, glyph
// sets and the palette.
#pragma once
#include <cstdint>
#include <string_view>

// 2 on a VGA, 1 on an EGA, 0 on any other adapter.
int16_t CHECKVIDEO();
// Loads glyph set n into the character generator (EGA and VGA).
void ZEP_FONT(int16_t set);
// Applies the program's palette (1) or the adapter's standard one.
void ZEPCOLOR(int16_t which);
// After field entry on a screen (mode "F": the update form): turns a click on a clickable word or
// button into its key code.
void GETICONS(std::string_view mode);
