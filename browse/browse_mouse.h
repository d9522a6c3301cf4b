// The browse's handling of a mouse press after a wait: clicks on list rows, the scroll bar and the
// push buttons. It may move the list, change CUR_ROW or the current key code, or set REDO_ENTRY; it
// never waits for a key of its own.
#pragma once
#include "browse/browse_state.h"

void BROWSE_MOUSE(BrowseState& B);
