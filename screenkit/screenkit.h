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
// Turns a click on a word or symbol of the open screen into the key it stands for, as the current
// key code: mode "T" on a browse, "F" on a form. REDO_ENTRY := 0 when it changed the key.
void GETICONS(std::string_view mode);
