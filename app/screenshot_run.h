// `kestrova --screenshot FILE.png`: the program runs on the headless console in the current
// directory (over its address file, created empty when missing, as at any start) until it first waits
// for a key; that screen is written to FILE.png and the program stops there, without the terminal.
// FILE.png is never the address file nor one of its side files. With --window the program finds a
// mouse, as in a window: the screen then has its scroll bars and the mouse pointer where the
// program puts it.
#pragma once
#include <string>

// The exit status: 0 when the picture was written; otherwise a message went to standard error.
int run_screenshot(const std::string& path, bool with_mouse);
