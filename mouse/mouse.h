// The mouse services the screens call: driver detection, pointer, press records, pointer limits.
#pragma once
#include <cstdint>

void INITMSE();
uint8_t FFMSEPRESENT();
void ZEPCURSOR();
void POSMSEPTR(int16_t row, int16_t col);
void SHOWMSEPTR();
void HIDEMSEPTR();
void CLEARBTNPRS();
void SETPTRLIMIT(int16_t top, int16_t left, int16_t bottom, int16_t right);
// The pointer's text row and column.
int16_t FLMSEPTRROW();
int16_t FLMSEPTRCOL();
// 1 when the button was pressed since the last query of it.
uint8_t FFBTNPRS(uint8_t button);
