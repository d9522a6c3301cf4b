// The main procedure, start-up, and the end procedures of the program.
#pragma once

void KESTROVA();
void INIT_ZEP();
void CALLBASE();
void CKBREAK();
void PROGEXIT();
// The idle procedure that runs in every keyboard wait.
void ZEP_IDLE();
