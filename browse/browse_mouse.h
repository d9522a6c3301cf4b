// The browse's mouse: the scroll bar beside the list, and the handling of a press after a wait:
// clicks and double clicks on list rows, the bar with its held-button repeat, and clicks on the push
// buttons and elsewhere, which CKFIELDS and GETICONS turn into keys. It may move the list, change
// CUR_ROW or the current key code, or set REDO_ENTRY; it never reads a key.
#pragma once
#include "browse/browse_state.h"

// Draws the scroll bar in the column right of the list (the browse does so at opening when a mouse
// is present).
void draw_scroll_bar(const BrowseState& B);
void browse_mouse(BrowseState& B);
