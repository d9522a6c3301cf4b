// The browse screen's layout: the window, its frames, title, boxes, index-card outline, labels and push
// buttons, its three fields, the detail panel and the locator field. Drawing only: nothing here reads
// the address file or decides what the list shows.
#pragma once
#include "core/address_record.h"
#include "runtime/screen.h"
#include "screens/screens.h"

// The browse window: 21 rows of 80 columns from screen row 2, column 1, in bright white on blue.
inline constexpr runtime::Rect kBrowseRect{2, 1, 21, 80};
inline constexpr uint8_t kBrowseColour = 0x1F;
inline constexpr int kFieldList = 3;     // the screen's third field: the list
inline constexpr int kLocatorRow = 4;       // window row and column of the locator field
inline constexpr int kLocatorCol = 37;

// Draws the whole screen into the freshly opened window and gives it its three fields.
void draw_browse(runtime::Screen& screen, runtime::Screen::Window& window);
// Writes the card's ten shown fields into the detail panel.
void show_card(runtime::Screen& screen, const runtime::Screen::Window& window, const AddressRecord& card);

// What F1 shows on the browse.
const HelpText& browse_help();
