// How long the terminal console waits after an Esc for the rest of a key's escape sequence. A lone
// Esc is told from Alt+key and from the start of a function key only by this wait, so it must be
// long enough for the bytes of one key that a remote link delivers apart, and short enough that Esc
// alone still answers at once. Pure: it reads no environment itself.
#pragma once

namespace console {

// The wait in milliseconds when the user sets none. Curses waits this long for each next byte of a
// sequence, so an arrow key whose bytes arrive 40 ms apart (an ssh link, a loaded machine) is still
// the arrow, with room for a link more than three times as slow, while a lone Esc still takes effect
// well within the quarter second after which a key starts to feel slow.
inline constexpr int kEscapeWait = 150;

// The wait for the value of the ESCDELAY variable (milliseconds, as curses reads it): a whole number
// of 0 to 60000 is taken as it is; no value or anything else gives kEscapeWait.
int escape_wait(const char* escdelay);

}  // namespace console
