// The BIOS data area of the emulated PC (0040:0000 to 0040:00FF): the equipment word at 0x410, the
// keyboard ring buffer with its head and tail pointers at 0x41A and 0x41C and its 16 slots at
// 0x41E..0x43D (15 usable), and the Ctrl-Break flag at 0x471. Plain memory with the BIOS's own rules
// for the ring; it never performs I/O.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "pc/keystroke.h"

namespace pc {

class BiosData {
 public:
  static constexpr uint32_t kBase = 0x400, kSize = 0x100;
  static constexpr uint32_t kEquipment = 0x410, kKbdHead = 0x41A, kKbdTail = 0x41C;
  static constexpr uint32_t kKbdStart = 0x41E, kKbdEnd = 0x43E, kBreakFlag = 0x471;
  static constexpr int kKbdCapacity = 15;

  BiosData();

  // Absolute memory access; addresses outside the data area read as 0 and ignore writes.
  uint8_t read8(uint32_t address) const;
  uint16_t read16(uint32_t address) const;
  uint32_t read32(uint32_t address) const;
  void write8(uint32_t address, uint8_t value);
  void write16(uint32_t address, uint16_t value);

  // Bits 4-5 of the equipment word: the initial video mode, 3 for the 80 x 25 monochrome adapter.
  static constexpr uint16_t kVideoModeBits = 0x30, kMonochromeVideoMode = 0x30;
  uint16_t equipment() const { return read16(kEquipment); }
  void set_equipment(uint16_t word) { write16(kEquipment, word); }

  // The keyboard ring, as the keyboard interrupt and int 16h use it.
  bool push_key(Keystroke k);               // false when the ring is full (the keystroke is dropped)
  std::optional<Keystroke> peek_key() const;
  std::optional<Keystroke> pop_key();
  bool key_waiting() const { return read16(kKbdHead) != read16(kKbdTail); }
  int keys_waiting() const;

  // Ctrl-Break: the keyboard interrupt sets bit 7 of 0x471 and stores an empty keystroke.
  void signal_break();
  bool take_break();                        // reads and clears the flag

 private:
  std::array<uint8_t, kSize> mem_{};
};

}  // namespace pc
