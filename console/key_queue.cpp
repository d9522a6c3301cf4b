// The console's queue of keystrokes in front of the keyboard ring.
#include "console/key_queue.h"

namespace console {

bool KeyQueue::push(pc::Keystroke k) {
  if (keys_.size() >= kCapacity) return false;
  keys_.push_back(k);
  return true;
}

bool KeyQueue::move_into(pc::BiosData& bios) {
  bool moved = false;
  while (!keys_.empty() && bios.push_key(keys_.front())) {
    keys_.pop_front();
    moved = true;
  }
  return moved;
}

}  // namespace console
