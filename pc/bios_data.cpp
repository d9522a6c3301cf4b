// The BIOS data area: byte memory plus the keyboard ring's pointer arithmetic.
#include "pc/bios_data.h"

namespace pc {

namespace {
// The ring's pointers hold offsets from segment 0x40.
constexpr uint16_t kStartOffset = BiosData::kKbdStart - BiosData::kBase;
constexpr uint16_t kEndOffset = BiosData::kKbdEnd - BiosData::kBase;
uint16_t advance(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kEndOffset ? kStartOffset : offset;
}
}  // namespace

BiosData::BiosData() {
  write16(kKbdHead, kStartOffset);
  write16(kKbdTail, kStartOffset);
  // 80x25 colour adapter (bits 4-5 = 2), one diskette drive, maths coprocessor absent.
  set_equipment(0x0021);
}

uint8_t BiosData::read8(uint32_t address) const {
  if (address < kBase || address >= kBase + kSize) return 0;
  return mem_[address - kBase];
}
uint16_t BiosData::read16(uint32_t address) const {
  return static_cast<uint16_t>(read8(address) | read8(address + 1) << 8);
}
uint32_t BiosData::read32(uint32_t address) const {
  return static_cast<uint32_t>(read16(address)) | static_cast<uint32_t>(read16(address + 2)) << 16;
}
void BiosData::write8(uint32_t address, uint8_t value) {
  if (address >= kBase && address < kBase + kSize) mem_[address - kBase] = value;
}
void BiosData::write16(uint32_t address, uint16_t value) {
  write8(address, static_cast<uint8_t>(value & 0xFF));
  write8(address + 1, static_cast<uint8_t>(value >> 8));
}

bool BiosData::push_key(Keystroke k) {
  uint16_t tail = read16(kKbdTail);
  uint16_t next = advance(tail);
  if (next == read16(kKbdHead)) return false;
  write16(kBase + tail, k.word());
  write16(kKbdTail, next);
  return true;
}

std::optional<Keystroke> BiosData::peek_key() const {
  if (!key_waiting()) return std::nullopt;
  return Keystroke::from_word(read16(kBase + read16(kKbdHead)));
}

std::optional<Keystroke> BiosData::pop_key() {
  auto k = peek_key();
  if (k) write16(kKbdHead, advance(read16(kKbdHead)));
  return k;
}

int BiosData::keys_waiting() const {
  int head = read16(kKbdHead), tail = read16(kKbdTail);
  int slots = (kEndOffset - kStartOffset) / 2;
  return ((tail - head) / 2 + slots) % slots;
}

void BiosData::signal_break() {
  write8(kBreakFlag, static_cast<uint8_t>(read8(kBreakFlag) | 0x80));
  push_key({0, 0});
}

bool BiosData::take_break() {
  uint8_t flag = read8(kBreakFlag);
  if (!(flag & 0x80)) return false;
  write8(kBreakFlag, static_cast<uint8_t>(flag & 0x7F));
  // Drop the empty keystroke the break left in the ring, so it is not read as a key.
  if (auto k = peek_key(); k && k->word() == 0) pop_key();
  return true;
}

}  // namespace pc
