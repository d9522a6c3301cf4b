// The main procedure and start-up of the program, and the idle procedure.
#pragma once

// The main procedure: installs the idle procedure, starts up, runs the browse.
void KESTROVA();
// Start-up in its fixed order: end procedure, palette, colours, glyph sets, mouse, messages, key
// aliases, hold time-out, the file manager.
void INIT_ZEP();
// Runs the browse, then registers PROGEXIT as the end procedure.
void CALLBASE();
// The idle procedure that runs in every keyboard wait.
void ZEP_IDLE();
// Puts the globals and every module's state back to their values at program start (a new run in the
// same process, e.g. a test).
void reset_program();
