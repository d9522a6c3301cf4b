// The operations of the browse's list over the address file: one-card reads into the page buffer,
// whole pages from either end, extending and reloading the page, line and page moves, the first and
// last card with the more-above/more-below arrows, the highlight bar and the detail panel. All work
// on the BrowseState, the record buffer LAS and the key order of address_file(). None reports an error:
// an end of the key order simply ends a fill. Every move that needs a neighbour of the page positions
// the file afresh by (last name, record number) of the page's own entry.
#pragma once
#include "browse/browse_state.h"
#include "runtime/screen.h"

// Opening: list geometry from the window's list field, highlight colours, corner cells, page flags.
void prepare_list(BrowseState& B, const runtime::Screen::Window& window);
// Clears the four page flags (nothing known above or below the page, no end reached).
void clear_page_flags(BrowseState& B);

// One-card reads: the next card in key order appended to the page, the previous one inserted at
// its top; GOT_CARD says whether a card came.
void NEXT_INTO_PAGE(BrowseState& B);
void PREV_INTO_PAGE(BrowseState& B);
// Redraws the page's rows and highlights the card LOCATE_PTR where the page holds it.
void LOCATE_ROW(BrowseState& B);
// Loads the first or the last page of the file.
void FIRST_PAGE(BrowseState& B);
void LAST_PAGE(BrowseState& B);
// Extends the page by up to a page of cards downwards or upwards.
void FILL_FORWARD(BrowseState& B);
void FILL_BACKWARD(BrowseState& B);
// Reloads the page from its present first card, or from the card in the record buffer.
void RELOAD_FROM_TOP(BrowseState& B);
void RELOAD_AT_CARD(BrowseState& B);
// Moves the highlight a row, or the page a page, down or up, reading what comes into view.
void LINE_DOWN(BrowseState& B);
void LINE_UP(BrowseState& B);
void PAGE_DOWN(BrowseState& B);
void PAGE_UP(BrowseState& B);
// Finds the first and the last card of the file (FIRST_PTR, LAST_PTR), then shows the arrows.
void FIND_ENDS(BrowseState& B);
// Draws or removes the more-above and more-below arrows beside the first and last row.
void SHOW_ARROWS(BrowseState& B);
// Reads the highlighted card and shows it in the detail panel.
void SHOW_DETAIL(BrowseState& B, const runtime::Screen::Window& window);
// Puts the highlight bar on CUR_ROW, and takes it away again.
void SHOW_HIGHLIGHT(BrowseState& B);
void REMOVE_HIGHLIGHT(BrowseState& B);
