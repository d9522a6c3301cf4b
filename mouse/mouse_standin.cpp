// Minimal stand-in for the mouse services until the emulated mouse driver exists: it reports that no
// mouse is present and no button was pressed; the pointer entries do nothing. Every caller already
// skips its mouse steps when MOUSE_PRESENT is 0, so the program runs fully from the keyboard.
#include "mouse/mouse.h"

void INITMSE() {}
uint8_t FFMSEPRESENT() { return 0; }
void ZEPCURSOR() {}
void POSMSEPTR(int16_t, int16_t) {}
void SHOWMSEPTR() {}
void HIDEMSEPTR() {}
void CLEARBTNPRS() {}
void SETPTRLIMIT(int16_t, int16_t, int16_t, int16_t) {}
uint8_t FFBTNPRS(uint8_t) { return 0; }
int16_t FLMSEPTRROW() { return 0; }
int16_t FLMSEPTRCOL() { return 0; }
