// The update form's entry cycle: the status line, and the ordered rules applied to the field just
// completed and the key that ended it (buttons, help, the completion pass, undo and backing up,
// leaving, the end marker and the delete confirmation). The rules never touch the file themselves:
// reaching the end marker hands over to the write step.
#pragma once
#include "form/form_state.h"
#include "form/form_write.h"
#include "runtime/field_entry.h"
#include "runtime/screen.h"

// FORM_STATUS from ACTION, unless a held message is to survive this refresh.
void status_refresh(FormState& S);
// FORM_STATUS into the title field, except while a completion pass runs past the start marker.
void status_display(const FormState& S, const runtime::FieldEntry& entry, const runtime::Screen::Window& window);
// One cycle: prepare, enter one field, apply the rules.
FormNext entry_cycle(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window);
