// The mouse pointer of the procedures that wait for keys and clicks: kept on the screen, and shown
// for a wait when the mouse is there and active in the current procedure, with the last remembered
// press forgotten first. It never hides the pointer itself: the caller does, after its wait, when
// show_pointer_for_input() showed it.
#pragma once

// With a mouse, the pointer may go anywhere on the 80 x 25 screen.
void confine_pointer_to_screen();
// True when the pointer was shown.
bool show_pointer_for_input();
