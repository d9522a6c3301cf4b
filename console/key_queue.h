// The keystrokes a console was sent and the program has not taken yet, in order. They move into the
// PC's keyboard ring only while the ring has room, so the program sees the ring exactly as the BIOS
// keeps it (at most 15 keystrokes, which PUTKBD may overwrite) while a fast typist or a paste loses
// nothing. The queue is bounded: a keystroke beyond kCapacity is refused, and the console says so.
// It never reads a device and never decides what a keystroke means.
#pragma once
#include <cstddef>
#include <deque>

#include "pc/bios_data.h"

namespace console {

class KeyQueue {
 public:
  // Far more than anyone types ahead, and a paste of some forty pages of text.
  static constexpr std::size_t kCapacity = 1 << 16;

  // Appends a keystroke; false when the queue is full (the keystroke is not kept).
  bool push(pc::Keystroke k);
  // Moves keystrokes, oldest first, into the ring while it has room; true when it moved any.
  bool move_into(pc::BiosData& bios);
  void clear() { keys_.clear(); }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::deque<pc::Keystroke> keys_;
};

}  // namespace console
