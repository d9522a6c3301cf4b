// The record checksum: each byte rotated left by its countdown position, plus the countdown.
#include "lowlevel/lowlevel.h"

uint16_t CKSUM(std::span<const char> data, int16_t count) {
  int c = count & 0xFF;
  uint16_t sum = 0;
  for (std::size_t i = 0; i < data.size() && c >= 1; ++i, --c) {
    auto b = static_cast<uint8_t>(data[i]);
    int r = c % 8;
    auto rotated = static_cast<uint8_t>((b << r) | (b >> ((8 - r) % 8)));
    sum = static_cast<uint16_t>(sum + rotated + c);
  }
  return sum;
}
