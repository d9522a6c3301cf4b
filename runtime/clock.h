// The runtime's clock: time of day in hundredths of a second, which starts again at 0 at midnight.
// Every wait measures elapsed time from its start instead of comparing with a due time of day, so a
// wait that spans midnight lasts exactly as long as asked.
#pragma once
#include <cstdint>

namespace runtime {

inline constexpr int32_t kHundredthsPerDay = 24 * 60 * 60 * 100;

// Hundredths from `from` to `to`, both times of day, assuming less than a day lies between them.
inline int32_t elapsed(int32_t from, int32_t to) {
  return ((to - from) % kHundredthsPerDay + kHundredthsPerDay) % kHundredthsPerDay;
}

// A span of time that began at a time of day; passed() stays correct across midnight.
class Deadline {
 public:
  Deadline(int32_t start, int32_t length) : start_(start), length_(length) {}
  bool passed(int32_t now) const { return elapsed(start_, now) >= length_; }
  int32_t remaining(int32_t now) const { return passed(now) ? 0 : length_ - elapsed(start_, now); }

 private:
  int32_t start_, length_;
};

}  // namespace runtime
