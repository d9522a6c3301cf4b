// The MOUSE module: the program's low-level layer over the mouse driver. It detects the driver, shows
// and hides the text pointer and gives it an arrow on EGA and VGA, remembers the last press of each
// button in text cells, tests remembered presses against rectangles, draws and polls a vertical scroll
// bar, reads the text of a clicked on-screen button with its hot key, and confines or places the
// pointer. Rows and columns are screen cells from 1; buttons 1 left, 2 right, anything else middle
// (0: a press query does nothing). It knows no screen of the program: every rectangle, bar and colour
// comes from the caller. It never raises an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Resets the driver and the press records; the mouse is present when the driver answers.
void INITMSE();
// 1 when a mouse driver answered INITMSE.
uint8_t FFMSEPRESENT();
// Gives the pointer its look: the arrow glyph on EGA and VGA, character 7 elsewhere.
void ZEPCURSOR();
// Puts the pointer on the cell.
void POSMSEPTR(int16_t row, int16_t col);
// Shows and hides the pointer (each only when it is not so already).
void SHOWMSEPTR();
void HIDEMSEPTR();
// Forgets the remembered presses of all three buttons.
void CLEARBTNPRS();
// Confines the pointer to the rectangle.
void SETPTRLIMIT(int16_t top, int16_t left, int16_t height, int16_t width);
// 1 when the button was pressed (an odd number of times) since the last query of it.
uint8_t FFBTNPRS(int16_t button);
// 1 while the button is held down.
uint8_t FFBTNDOWN(int16_t button);
// 1 when the button's remembered press lies in the rectangle.
uint8_t FFBTNPRSIN(int16_t row, int16_t col, int16_t height, int16_t width, int16_t button);
// The cell of the button's remembered press (after a press query).
int16_t FLBTNPRSROW(int16_t button);
int16_t FLBTNPRSCOL(int16_t button);
// The cell of the pointer now.
int16_t FLMSEPTRROW();
int16_t FLMSEPTRCOL();
// Sets the runtime's current key code.
void SETKEYCODE(int16_t code);
// A remembered press on the bar of `length` rows from `row` in column `col` becomes Up, PgUp, PgDn or
// Down as the current key code; the middle cell gives none.
void POLLBAR(int16_t row, int16_t length, int16_t col, int16_t button);
// Draws the bar from the five characters top, upper fill, middle, lower fill, bottom.
void DRAWBAR(int16_t row, int16_t length, int16_t col, int16_t fg, int16_t bg, std::string_view chars);
// The text of the on-screen button under the remembered press, in capitals; a label with one letter
// in a colour of its own also sets that letter's Alt key as the current key code.
std::string FSBTNPRSICON(int16_t button);

// Puts the module back to its state at program start (a new run in the same process, e.g. a test).
void reset_mouse_services();
