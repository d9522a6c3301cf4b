// Procedures the screens share: the alerted keys of field entry and the fatal stop.
#pragma once
#include <cstdint>
#include <string_view>

// Replaces the alerted-key table; with a flag other than 0 also Esc (and Up on a one-row field).
void STDALERTS(uint8_t flag);
// Shows the stop prompt with the text and ends the program; never returns.
[[noreturn]] void WARNFS(std::string_view text);
