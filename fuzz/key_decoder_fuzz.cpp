// Fuzz target: the terminal console's key decoder on any terminal input, characters of the whole
// Unicode range (ASCII and Esc most often, so escape sequences and paste marks form) mixed with
// curses key codes and the codes of terminfo's extended keys, cut into batches at any point, each
// said to be cut short or not. The decoder must never fail, never give more events than it was
// given input, and give the same events for the same batches.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace {

// The extended keys a terminal may have, at made-up codes just past curses' own.
int lookup(const char* name) {
  static const char* const kNames[] = {"kPRV5", "kNXT5", "kHOM5", "kEND5", "kLFT5", "kRIT5", "kpADD", "kpSUB",
                                       "kpMUL", "kpDIV", "kpDOT", "kpCMA", "kpZRO", "kc1",   "kc2",   "kc3",
                                       "kb1",   "kb2",   "kb3",   "ka1",   "ka2",   "ka3"};
  for (std::size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    if (std::strcmp(name, kNames[i]) == 0) return KEY_MAX + 1 + static_cast<int>(i);
  return 0;
}

console::TerminalKey unit(const uint8_t* p) {
  uint8_t kind = p[0] & 7;
  int value = p[1] | p[2] << 8;
  switch (kind) {
    case 0: return console::TerminalKey::key_code(KEY_MIN + value % (KEY_MAX + 24 - KEY_MIN));
    case 1: return console::TerminalKey::character(0x1B);
    case 2: return console::TerminalKey::character(static_cast<char32_t>((value | (p[0] >> 3) << 16) % 0x110000));
    default: return console::TerminalKey::character(static_cast<char32_t>(p[1] & 0x7F));
  }
}

// The events of the input cut into batches: a unit with bit 7 of its first byte set ends a batch,
// said to be cut short while more input waits when bit 6 is set too.
std::vector<console::KeyEvent> decode_all(const uint8_t* data, std::size_t size) {
  console::KeyDecoder decoder(lookup);
  std::vector<console::KeyEvent> events;
  std::vector<console::TerminalKey> batch;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    batch.push_back(unit(data + i));
    const bool last = i + 6 > size;
    if ((data[i] & 0x80) == 0 && !last) continue;
    const bool more_follows = !last && (data[i] & 0x40) != 0;
    std::vector<console::KeyEvent> got = decoder.decode(batch, more_follows);
    events.insert(events.end(), got.begin(), got.end());
    batch.clear();
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<console::KeyEvent> events = decode_all(data, size);
  if (events.size() > size / 3) std::abort();
  if (decode_all(data, size) != events) std::abort();
  return 0;
}
