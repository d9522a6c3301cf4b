// The browse's record actions through the update form: add (Ins adds one card, keypad + keeps
// adding), change, delete, and the add that an empty file starts by itself; each reloads the page
// according to what the form did. They never write the file themselves: only the form does.
#pragma once
#include "browse/browse_loop.h"
#include "browse/browse_state.h"
#include "runtime/screen.h"

// Reads the card of the highlighted entry into the record buffer, making it the file's current card;
// false when it no longer exists (another station deleted it).
bool read_highlighted(const BrowseState& B);
void add_cards(BrowseState& B, bool plus_key);
void change_card(BrowseState& B);
void delete_card(BrowseState& B);
// The empty page: the form opens for an add; returns kTop, or kExit when the file is still empty.
NextStep empty_file(BrowseState& B, const runtime::Screen::Window& window);
