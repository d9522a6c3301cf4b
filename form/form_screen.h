// The update form's layout over the browse: the frame and blank areas with the browse's title and
// locator showing through, the red title bar with the status text, the Ok and Cancel buttons, and
// the 13 fields on the detail panel's value positions. Drawing only: nothing here reads or writes
// the address file or decides what the form does.
#pragma once
#include <vector>

#include "runtime/field_entry.h"
#include "runtime/screen.h"
#include "screens/screens.h"

// The form window: 21 rows of 80 columns from screen row 2, column 1, in bright white on blue; it is
// laid over the browse without clearing it.
inline constexpr runtime::Rect kFormRect{2, 1, 21, 80};
inline constexpr uint8_t kFormColour = 0x1F;
// Field numbers with a role of their own.
inline constexpr int kFieldStart = 1, kFieldLastName = 2, kFieldNotes = 11, kFieldEnd = 12, kFieldConfirm = 13;

// Draws the form into the freshly opened window (which has not blanked what it covers).
void draw_form(runtime::Screen& screen, const runtime::Screen::Window& window);
// Shows FORM_STATUS in the title field.
void show_status(runtime::Screen& screen, const runtime::Screen::Window& window);
// The 13 fields, their variables in the record buffer LAS.
std::vector<runtime::FieldDefinition> form_fields(const runtime::Screen::Window& window);

// What F1 shows on the form.
const HelpText& form_help();
