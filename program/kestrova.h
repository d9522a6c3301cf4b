// The main procedure, start-up, and the end procedures of the program.
#pragma once

void KESTROVA();
void INIT_ZEP();
void CALLBASE();
// The idle procedure that runs in every keyboard wait.
void ZEP_IDLE();
// Puts the globals and every module's state back to their values at program start (a new run in the
// same process, e.g. a test).
void reset_program();
