// Key injection: the current key code, the BIOS keyboard buffer written directly, and the queue of
// stuffed keys that the idle procedure plays back.
#include "core/globals.h"
#include "lowlevel/lowlevel.h"
#include "runtime/runtime.h"

void SETKCD(int16_t code) { runtime::rt().set_keycode(code); }

void PUTKBD(std::string_view s) {
  pc::BiosData& bios = runtime::rt().machine().bios;
  constexpr uint8_t kFirstSlot = 0x1E;
  // Empty the ring by setting the low bytes of head and tail to the first slot.
  bios.write8(pc::BiosData::kKbdHead, kFirstSlot);
  bios.write8(pc::BiosData::kKbdTail, kFirstSlot);
  uint32_t slot = pc::BiosData::kBase + kFirstSlot;
  int stored = 0;
  for (std::size_t i = 0; i < s.size() && stored < pc::BiosData::kKbdCapacity; ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c == 0) {
      if (i + 1 >= s.size()) break;  // a trailing 0 stands for nothing
      bios.write8(slot, 0);
      bios.write8(slot + 1, static_cast<uint8_t>(s[++i]));
    } else {
      bios.write8(slot, c);  // the scan-code byte is left as it was
    }
    slot += 2;
    ++stored;
    bios.write8(pc::BiosData::kKbdTail, static_cast<uint8_t>(kFirstSlot + 2 * stored));
  }
}

void STUFF(int16_t code, int16_t mode) {
  switch (mode) {
    case 0:
      KEY_QUEUE.add(code);
      ++KEYS_WAITING;
      break;
    case 1:
      KEY_QUEUE.insert(1, code);
      ++KEYS_WAITING;
      break;
    case 2:
      KEY_QUEUE.free();
      KEYS_WAITING = 0;
      if (code != 0) {
        KEY_QUEUE.insert(1, code);
        KEYS_WAITING = 1;
      }
      break;
    default:
      break;
  }
}
