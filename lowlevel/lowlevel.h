// The low-level service modules: the current key code, the BIOS keyboard buffer, the stuffed-key
// queue, the alias save area and the record checksum. They never raise an error; where something
// can fail they set the runtime's error code.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

// Sets the runtime's current key code.
void SETKCD(int16_t code);
// Replaces the keyboard buffer's contents with the keystrokes of the string: a character other than
// 0 is a keystroke with that character; 0 followed by b is an extended keystroke with scan code b.
void PUTKBD(std::string_view keystrokes);
// Adds a key code or pause to the stuffed-key queue: mode 0 at the end, 1 in front, 2 as the only
// entry (code 0: just empty the queue); other modes do nothing.
void STUFF(int16_t code, int16_t mode = 0);
// Saves the alias table into the save area (at least 14 bytes, zero while empty) and restores it.
void SAVE_ALIAS(std::span<char> area);
void REST_ALIAS(std::span<char> area);
// The 16-bit checksum of the first (count AND 255) bytes of the data.
uint16_t CKSUM(std::span<const char> data, int16_t count);
