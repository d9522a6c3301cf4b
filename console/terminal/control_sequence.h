// Reads the control sequences ("ESC [" parameters final-byte) that a terminal sends and terminfo
// does not name, so curses hands them over as characters: the keys of the progressive keyboard
// protocol (ESC [ code ; modifiers u), of xterm's modifyOtherKeys (ESC [ 27 ; modifiers ; code ~),
// the cursor, editing and function keys with modifiers (ESC [ 1 ; 5 D, ESC [ 5 ; 5 ~), the marks
// around pasted text (ESC [ 200 ~ and ESC [ 201 ~), and the terminal's answers to the console's
// queries. Each key is named as a key of the key table with the modifiers held, and the table
// gives its keystroke. Pure: it neither reads nor writes the terminal.
#pragma once
#include <optional>
#include <string_view>

#include "console/terminal/key_event.h"

namespace console {

// What one sequence means, from its parameter bytes (those between "ESC [" and the final byte, of
// 20h-3Fh) and its final byte (40h-7Eh); nullopt for a sequence that means nothing to the program
// (a key the PC has no keystroke for, a release, a modifier the PC lacks, an unknown sequence).
std::optional<KeyEvent> read_control_sequence(std::string_view parameters, char final_byte);

}  // namespace console
