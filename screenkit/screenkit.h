// The screen kit's entries: adapter detection, the glyph sets of the character generator and the
// palette. They talk to the emulated adapter through the video BIOS answers it gives; they never
// raise an error and never draw cells.
#pragma once
#include <cstdint>
#include <string_view>

// 2 on a VGA, 1 on an EGA, 0 on any other adapter.
int16_t CHECKVIDEO();

// Loads glyph set 1 (small capitals), 7 (heavy frames) or 8 (button, check-box and radio pieces)
// in the adapter's version; without a set number the built-in character set comes back. Either
// way the mouse pointer's glyph is loaded again when a mouse is present.
void ZEP_FONT(uint8_t set);
void ZEP_FONT();
// The EGA (8 x 14) and VGA (8 x 16) versions of a set; any other set number beeps.
void LOAD_EGA(uint8_t set);
void LOAD_VGA(uint8_t set);
// Loads `count` glyphs from `glyphs` into character generator block 0 from code `first`: selector 0
// loads nothing, 1 takes 14 bytes a glyph, any other value 16. Glyphs beyond the data or past code
// FFh are not loaded.
void LOADFONT(int16_t selector, int16_t first, int16_t count, std::string_view glyphs);
// The adapter's built-in character set again (EGA and VGA; other adapters have nothing to reload).
void CLEARFONT();

// Applies the program's palette (1) or, for any other value or none, the adapter's standard one.
void ZEPCOLOR(int16_t which = 0);
// Sets the look of text colour 0..15 (low byte of each value; components 0..63) in the DAC register
// the standard attribute mapping gives that colour. Only a VGA has the DAC; elsewhere it does nothing.
void SETPAL(int16_t colour, int16_t red, int16_t green, int16_t blue);
// After field entry on a screen (mode "F": the update form, "T": the browse): turns a click on a
// clickable word or button into its key code.
void GETICONS(std::string_view mode);
