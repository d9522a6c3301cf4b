// Where the browse loop continues after a step: the top (empty-page check), the redraw before a
// wait, the wait itself, or the exit. Names only: the loop itself lives in cardlist.cpp.
#pragma once

enum class NextStep { kTop, kRefresh, kWait, kExit };
