// The update form's write step: for a change or delete the card is held and read again by its
// record number and compared, whole and by checksum, with the card as the form read it; then it is
// added, rewritten or deleted. Conflicts, refused keys and failures that the user can mend keep the
// typed card on the form; only a failure nothing can mend stops the program through WARNFS. A change
// or delete is never written without that re-read under a hold.
#pragma once
#include "form/form_state.h"
#include "runtime/field_entry.h"

enum class FormNext { kCycle, kLeave };

// Runs the write step at the end marker; kLeave after a write (ACTION is then 0).
FormNext write_card(FormState& S, runtime::FieldEntry& entry);
// Puts the status text (a message of 30 columns) in the title bar for one further field entry and
// beeps: the refusals and conflicts of the write step and of the Ok button.
void hold_message(FormState& S, std::string_view message);
