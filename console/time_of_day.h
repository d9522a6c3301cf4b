// The clock of the consoles that run in real time: the local time of day in hundredths of a second,
// as the PC's BIOS counts it. Reads the system clock only.
#pragma once
#include <cstdint>

namespace console {

// 0 to 8,639,999; it starts again at 0 at midnight.
int32_t time_of_day();

}  // namespace console
