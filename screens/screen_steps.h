// The steps every screen takes on its way in and on its way out: it keeps its caller's screen
// context and key aliases, runs with the mouse active in a context of its own, and puts the caller's
// back when it returns. Plain calls, not a destructor: a restart or the end of the program unwinds
// through the screens without running them.
#pragma once
#include <span>

#include "core/globals.h"

// On the way in: the caller's context into `caller`, the screen's own (the caller's, with the mouse
// active) into `own` and into force, the key aliases into `saved_aliases`; no right click or redone
// entry is pending.
void enter_screen(ProcContext& caller, ProcContext& own, std::span<char> saved_aliases);
// On the way out: the caller's context back, with the pointer confined to the whole screen again, and
// the caller's key aliases.
void leave_screen(const ProcContext& caller, std::span<char> saved_aliases);
