// Entry pictures: positions that take any character or digits only, and fixed characters.
#include "runtime/picture.h"

namespace runtime {

namespace {
constexpr char kAny = '\0', kDigit = '#', kMark = 'p';
}

Picture Picture::plain(int width) {
  Picture p;
  p.mask_.assign(static_cast<std::size_t>(width > 0 ? width : 0), kAny);
  for (int i = 0; i < p.width(); ++i) p.slots_.push_back(i);
  return p;
}

Picture Picture::parse(std::string_view picture) {
  if (picture.size() >= 2 && picture.front() == kMark && picture.back() == kMark)
    picture = picture.substr(1, picture.size() - 2);
  Picture p;
  p.mask_ = std::string(picture);
  for (int i = 0; i < p.width(); ++i)
    if (p.mask_[static_cast<std::size_t>(i)] == kDigit) p.slots_.push_back(i);
  return p;
}

bool Picture::editable(int pos) const {
  if (pos < 0 || pos >= width()) return false;
  char m = mask_[static_cast<std::size_t>(pos)];
  return m == kAny || m == kDigit;
}

bool Picture::accepts(int pos, uint8_t ch) const {
  if (!editable(pos) || ch < 0x20 || ch == 0x7F || ch == 0xFF) return false;
  if (mask_[static_cast<std::size_t>(pos)] == kDigit) return ch >= '0' && ch <= '9';
  return true;
}

std::string Picture::editing_text(std::string_view stored) const {
  std::string out(mask_.size(), ' ');
  for (int i = 0; i < width(); ++i) {
    auto at = static_cast<std::size_t>(i);
    if (!editable(i)) {
      out[at] = mask_[at];
      continue;
    }
    auto ch = at < stored.size() ? static_cast<uint8_t>(stored[at]) : uint8_t{' '};
    if (accepts(i, ch)) out[at] = static_cast<char>(ch);
  }
  return out;
}

std::string Picture::stored_text(std::string_view editing) const {
  std::string text = editing_text(editing);
  for (int i : slots_)
    if (text[static_cast<std::size_t>(i)] != ' ') return text;
  return std::string(mask_.size(), ' ');
}

}  // namespace runtime
