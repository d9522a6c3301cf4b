// The locator: typing the start of a last name edits the "Find:" field and, once typing pauses,
// moves the list to the first card whose last name is not less than the text. It never moves the
// list while typing goes on.
#pragma once
#include "browse/browse_loop.h"
#include "browse/browse_state.h"
#include "runtime/screen.h"

// Handles the current key code as locator input; returns kWait (keep the field) or kRefresh.
NextStep locator(BrowseState& B, const runtime::Screen::Window& window);
// Shows FIND_TEXT in the locator field and puts the cursor after the typed text.
void show_find(const BrowseState& B, const runtime::Screen::Window& window);
