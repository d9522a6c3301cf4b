// Saving and restoring the runtime's alias table through a save area. The area's first word anchors
// a private copy kept by the runtime; it is zero while the area holds no copy.
#include <cstring>

#include "lowlevel/lowlevel.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace {
constexpr std::size_t kMinArea = 14;

uint16_t anchor(std::span<const char> area) {
  return static_cast<uint16_t>(static_cast<uint8_t>(area[0]) | static_cast<uint8_t>(area[1]) << 8);
}
void set_anchor(std::span<char> area, uint16_t handle) {
  area[0] = static_cast<char>(handle & 0xFF);
  area[1] = static_cast<char>(handle >> 8);
}
}  // namespace

void SAVE_ALIAS(std::span<char> area) {
  runtime::Runtime& rt = runtime::rt();
  rt.clear_error();
  if (area.size() < kMinArea) return rt.set_error(runtime::error::kInvalidData);
  if (anchor(area) != 0) return rt.set_error(runtime::error::kAccessDenied);
  try {
    set_anchor(area, rt.keep_alias_copy(rt.aliases()));
  } catch (const std::bad_alloc&) {
    rt.set_error(runtime::error::kNoMemory);
  }
}

void REST_ALIAS(std::span<char> area) {
  runtime::Runtime& rt = runtime::rt();
  rt.clear_error();
  if (area.size() < kMinArea) return rt.set_error(runtime::error::kInvalidData);
  uint16_t handle = anchor(area);
  if (handle == 0 || !rt.holds_alias_copy(handle)) return rt.set_error(runtime::error::kAccessDenied);
  rt.set_aliases(rt.take_alias_copy(handle));
  set_anchor(area, 0);
}
