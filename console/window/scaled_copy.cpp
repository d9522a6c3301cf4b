// The enlarging copy: one row of window pixels is made per picture row, then copied `scale` times.
#include "console/window/scaled_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace console {

namespace {
void store(uint8_t* at, uint32_t value, int bytes) {
  if (bytes == 2) {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}
}  // namespace

PixelRect copy_scaled(const Picture& picture, const PixelRect& part, const Layout& layout, const PixelTarget& target) {
  const int s = layout.scale, bytes = target.format.bytes;
  // The part in window pixels, cut to the target.
  const int left = std::max(layout.x + part.x * s, 0), top = std::max(layout.y + part.y * s, 0);
  const int right = std::min(layout.x + (part.x + part.width) * s, target.size.width);
  const int bottom = std::min(layout.y + (part.y + part.height) * s, target.size.height);
  if (right <= left || bottom <= top) return {};
  std::vector<uint8_t> row(static_cast<std::size_t>(right - left) * bytes);
  for (int y = top; y < bottom;) {
    const int picture_y = (y - layout.y) / s;
    // Neighbouring picture pixels mostly share their colour: the last one converted is kept.
    uint32_t last_rgb = 0xFFFFFFFF, value = 0;
    for (int x = left; x < right; ++x) {
      const uint8_t* p = picture.pixel((x - layout.x) / s, picture_y);
      const uint32_t rgb = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      if (rgb != last_rgb) {
        last_rgb = rgb;
        value = target.format.value(p[0], p[1], p[2]);
      }
      store(&row[static_cast<std::size_t>(x - left) * bytes], value, bytes);
    }
    // The window rows this picture row covers.
    const int next = std::min(layout.y + (picture_y + 1) * s, bottom);
    for (; y < next; ++y)
      std::memcpy(target.pixels + static_cast<std::size_t>(y) * target.pitch + static_cast<std::size_t>(left) * bytes,
                  row.data(), row.size());
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace console
