// The address browse CARDLIST: opens the browse screen over whatever is below it, fills the list from
// the first card, and runs the input loop (TOP, REFRESH, WAIT) until Esc or the cancel key. After each
// wait it takes the mouse, the hot keys, help and then the key table in a fixed order. On return
// ACTION, the screen context and the key aliases are as the caller had them, and the screen beneath
// is uncovered unchanged. It never holds a record. The one error it reports is a file that fails
// under it (damaged, unreadable, locked too long by another process): the list does not take that
// for its end in silence.
#include "browse/browse.h"

#include <string>

#include "browse/browse_actions.h"
#include "browse/browse_list.h"
#include "browse/browse_locator.h"
#include "browse/browse_loop.h"
#include "browse/browse_mouse.h"
#include "browse/browse_recovery.h"
#include "browse/browse_screen.h"
#include "browse/browse_state.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "form/update_form.h"
#include "mouse/mouse.h"
#include "pc/code_page_437.h"
#include "runtime/errors.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "screens/input_pointer.h"
#include "screens/screen_steps.h"
#include "screens/screens.h"

namespace {

constexpr uint8_t kWaitForOneKey = 2;

int entries(const BrowseState& B) { return B.BROWSE_PAGE.count(); }

// An Up or Down already in the keyboard buffer that can move the list is taken before any redraw,
// so held arrow keys scroll once per key and the panel is drawn when they pause.
bool typed_ahead_move(const BrowseState& B) {
  runtime::Runtime& rt = runtime::rt();
  if (!rt.key_waiting()) return false;
  int k = rt.peek_key();
  return (k == runtime::key::kUp && B.PAGE_AT_START == 0) || (k == runtime::key::kDown && B.PAGE_AT_END == 0);
}

void input_step(BrowseState& B) {
  INPUT_MODE = kWaitForOneKey;
  REDO_ENTRY = 0;
  RIGHT_CLICKED = 0;
  B.HOTKEY_DONE = 0;
  bool pointer_shown = show_pointer_for_input();
  runtime::rt().read_key();
  if (pointer_shown) HIDEMSEPTR();
}

// The hot keys run the record actions on the highlighted card, then the page is reloaded from its
// first card. Change and delete first read that card again: when another station deleted it, the
// record buffer still holds the card shown before, and a form on it would change or delete the wrong
// card; then only the reload happens, which drops the vanished name.
void hot_key(BrowseState& B, int k) {
  void (*action)() = k == runtime::key::alt('a')   ? NEWADD
                     : k == runtime::key::alt('c') ? NEWMOD
                     : k == runtime::key::alt('d') ? NEWDEL
                                                   : nullptr;
  if (action == nullptr) return;
  uint8_t caller_action = ACTION;
  B.HOTKEY_DONE = 1;
  if (action == NEWADD || read_highlighted(B)) action();
  ACTION = caller_action;
  RELOAD_FROM_TOP(B);
  clear_page_flags(B);
}

// A read that failed because of the file itself, not because the list reached an end: the stop prompt
// names the file error. Enter goes on with the cards that can be read (the list stays where it was),
// Esc ends the program through its end procedures. Nothing is written either way.
void report_file_failure(const BrowseState& B) {
  runtime::Runtime& rt = runtime::rt();
  int code = rt.error_code();
  std::string reason = rt.error_text();
  if (code != runtime::error::kFileDamaged && code != runtime::error::kDiskError &&
      code != runtime::error::kLockedTooLong) {
    // An end test that met the failure answered "no more cards" and kept the error code as it was;
    // the file still knows why, unless it answers again now.
    if (!FileRecovery::file_failing()) return;
    FileRecovery::try_again(B);
    if (!FileRecovery::file_failing()) return;
    reason = address_file().trouble();
  }
  // The file as the keyed-file service names it: LAST.dat, or its database and schema on a server.
  std::string text = "File Error: " + pc::utf8_to_cp437(address_file().name()) + ": " + reason;
  rt.clear_error();
  rt.stop(text);
}

enum class AfterWait { kDispatch, kRefresh, kExit };

AfterWait after_wait(BrowseState& B) {
  runtime::Runtime& rt = runtime::rt();
  if (LAST_BUTTON != 0) browse_mouse(B);
  hot_key(B, rt.keycode());
  if (REDO_ENTRY == 1) return AfterWait::kRefresh;
  if (RIGHT_CLICKED == 1) return AfterWait::kExit;
  AFTENT();
  if (rt.keycode() == kHelpShownKey) return AfterWait::kRefresh;  // the list field stays selected
  if (B.HOTKEY_DONE == 1) {
    B.CUR_ROW = B.SAVED_ROW;
    return AfterWait::kRefresh;
  }
  return AfterWait::kDispatch;
}

// Ctrl-PgDn: the last page of the file, unless the list shows the end of the file already; the
// highlight then goes to the last row (End).
void to_last_page(BrowseState& B) {
  if (B.BOTTOM_REACHED != 0 || B.PAGE_AT_END != 0) return;
  B.PAGE_AT_START = 0;
  B.TOP_REACHED = 0;
  LAST_PAGE(B);
  B.PAGE_AT_START = 0;
  B.PAGE_AT_END = 1;
  B.BOTTOM_REACHED = 1;
}

// Ctrl-PgUp: the first page of the file, unless the list shows its start already; the highlight
// then goes to the first row (Home).
void to_first_page(BrowseState& B) {
  if (B.TOP_REACHED != 0 || B.PAGE_AT_START != 0) return;
  B.PAGE_AT_END = 0;
  B.BOTTOM_REACHED = 0;
  FIRST_PAGE(B);
  B.PAGE_AT_END = 0;
  B.PAGE_AT_START = 1;
  B.TOP_REACHED = 1;
}

NextStep dispatch(BrowseState& B, const runtime::Screen::Window& window) {
  using namespace runtime::key;
  int k = runtime::rt().keycode();
  switch (k) {
    case kDown:
    case kRight:
      LINE_DOWN(B);
      break;
    case kUp:
    case kLeft:
      LINE_UP(B);
      break;
    case kPgDn:
      PAGE_DOWN(B);
      break;
    case kPgUp:
      PAGE_UP(B);
      break;
    case kCtrlPgDn:
      to_last_page(B);
      [[fallthrough]];
    case kEnd:
      B.PAGE_AT_START = 0;
      B.TOP_REACHED = 0;
      B.CUR_ROW = static_cast<int16_t>(entries(B));
      break;
    case kCtrlPgUp:
      to_first_page(B);
      [[fallthrough]];
    case kHome:
      B.CUR_ROW = 1;
      break;
    case kEsc:
    case CANCEL_KEY:
      return NextStep::kExit;
    case kIns:
    case kKeypadPlus:
      add_cards(B, k == kKeypadPlus);
      break;
    case kEnter:
    case ACCEPT_KEY:
      change_card(B);
      break;
    case kDel:
      delete_card(B);
      break;
    default:
      return locator(B, window);
  }
  return NextStep::kRefresh;
}

void open_list(BrowseState& B, runtime::Screen::Window& window) {
  runtime::Screen& screen = runtime::rt().screen();
  draw_browse(screen, window);
  screen.hide_cursor();
  prepare_list(B, window);
  if (MOUSE_PRESENT == 1) draw_scroll_bar(B);
}

void initial_fill(BrowseState& B) {
  FIND_ENDS(B);
  B.CUR_ROW = 1;
  FIRST_PAGE(B);
  B.TOP_REACHED = 1;
  B.PAGE_AT_START = 1;
  if (entries(B) == 0) address_file().clear_blank();
}

}  // namespace

void CARDLIST() {
  runtime::Runtime& rt = runtime::rt();
  BrowseState B;
  HelpScope help(browse_help());

  enter_screen(B.SAVED_CONTEXT, B.BROWSE_CONTEXT, B.SAVED_ALIASES);
  B.ENTRY_ACTION = ACTION;

  runtime::Screen::Window window(rt.screen(), kBrowseRect, kBrowseColour);
  FileRecovery recovery;
  open_list(B, window);
  if (MOUSE_PRESENT == 1) {
    PROC_CONTEXT.MOUSE_LIMITS = {1, 1, 25, 80};
    confine_pointer_to_screen();
  }
  initial_fill(B);
  report_file_failure(B);

  NextStep next = NextStep::kTop;
  while (next != NextStep::kExit) {
    switch (next) {
      case NextStep::kTop:
        B.RESTART = 0;
        window.selected_field = kFieldList;
        // A page left empty by a file that cannot be read is no empty file.
        next = entries(B) == 0 && !FileRecovery::file_failing() ? empty_file(B, window) : NextStep::kRefresh;
        break;
      case NextStep::kRefresh:
        if (B.RESTART == 1) {
          next = NextStep::kTop;
          break;
        }
        if (typed_ahead_move(B)) {
          rt.read_key();
          next = dispatch(B, window);
          break;
        }
        SHOW_DETAIL(B, window);
        SHOW_ARROWS(B);
        SHOW_DETAIL(B, window);
        B.FIND_LEN = 0;
        B.FIND_TEXT = "";
        show_find(B, window);
        next = NextStep::kWait;
        break;
      case NextStep::kWait: {
        recovery.update(B, window);
        if (entries(B) == 0 && !FileRecovery::file_failing()) {
          next = NextStep::kTop;
          break;
        }
        SHOW_HIGHLIGHT(B);
        B.SAVED_ROW = B.CUR_ROW;
        if (MOUSE_PRESENT == 1) {
          CLEARBTNPRS();
          rt.alias(CLICK_KEY, CLICK_KEY);
        }
        PROC_CONTEXT = B.BROWSE_CONTEXT;
        confine_pointer_to_screen();
        input_step(B);
        REMOVE_HIGHLIGHT(B);
        AfterWait after = after_wait(B);
        next = after == AfterWait::kExit      ? NextStep::kExit
               : after == AfterWait::kRefresh ? NextStep::kRefresh
                                              : dispatch(B, window);
        report_file_failure(B);
        break;
      }
      case NextStep::kExit:
        break;
    }
  }

  CLEARBTNPRS();
  RIGHT_CLICKED = 0;
  B.BROWSE_PAGE.free();
  ACTION = B.ENTRY_ACTION;
  leave_screen(B.SAVED_CONTEXT, B.SAVED_ALIASES);
}
