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
void clear_page_flags(BrowseState& B);

void NEXT_INTO_PAGE(BrowseState& B);
void PREV_INTO_PAGE(BrowseState& B);
void LOCATE_ROW(BrowseState& B);
void FIRST_PAGE(BrowseState& B);
void LAST_PAGE(BrowseState& B);
void FILL_FORWARD(BrowseState& B);
void FILL_BACKWARD(BrowseState& B);
void RELOAD_FROM_TOP(BrowseState& B);
void RELOAD_AT_CARD(BrowseState& B);
void LINE_DOWN(BrowseState& B);
void LINE_UP(BrowseState& B);
void PAGE_DOWN(BrowseState& B);
void PAGE_UP(BrowseState& B);
void FIND_ENDS(BrowseState& B);
void SHOW_ARROWS(BrowseState& B);
void SHOW_DETAIL(BrowseState& B, const runtime::Screen::Window& window);
void SHOW_HIGHLIGHT(BrowseState& B);
void REMOVE_HIGHLIGHT(BrowseState& B);
