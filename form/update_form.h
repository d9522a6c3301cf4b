// The update form for one card and the record actions that open it. The form works on the card in
// the record buffer LAS with the mode in ACTION (1 add, 2 change, 3 delete) and sets ACTION to 0
// when it has written the file; any other value on return means nothing was written. The callers
// never write the file around it.
#pragma once

// The update form.
void UPD_ROLO();
// Add a blank card, change or delete the file's current card, each through the form.
void NEWADD();
void NEWMOD();
void NEWDEL();
// The form's Ok button (add the record buffer as a new card, then a browse over the form) and its
// Cancel button (a browse over the form). A refused add opens no browse: add_refused is set and
// FORM_STATUS says why.
void NEWOK();
void NEWCAN();
// How many browses the buttons may open one over the other; a button beyond it beeps and does
// nothing.
inline constexpr int kMaxButtonNesting = 8;
