// Minimal stand-in for the browse's mouse handling until the mouse services exist: it does nothing.
// No mouse is ever present yet, so no press can reach the browse; the loop already calls this at the
// place where the real handling will run.
#include "browse/browse_mouse.h"

void BROWSE_MOUSE(BrowseState&) {}
