// The time of day from the system's real-time clock, in local time.
#include "console/time_of_day.h"

#include <algorithm>
#include <ctime>

namespace console {

int32_t time_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second (60) counts as second 59 again, so the time never passes 8,639,999.
  int seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return static_cast<int32_t>(seconds * 100 + now.tv_nsec / 10'000'000);
}

}  // namespace console
