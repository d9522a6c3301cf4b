// The browse's record actions. The browse sets ACTION, leaves the card (or a blank one for an add)
// in the record buffer and runs the update form; the form returns ACTION 0 when it wrote the file.
// After a completed form the ends of the file are found again and the page is reloaded so that the
// card the form worked on is highlighted; a card that vanished before change or delete is left alone.
#include "browse/browse_actions.h"

#include <algorithm>

#include "browse/browse_list.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "form/update_form.h"
#include "runtime/runtime.h"

namespace {

constexpr uint8_t kAdd = 1, kChange = 2, kDelete = 3, kCompleted = 0;
constexpr int64_t kNoRecord = 0;  // no card has this number: reading it leaves no current card

runtime::KeyedFile& file() { return address_file(); }
int entries(const BrowseState& B) { return B.BROWSE_PAGE.count(); }

void run_form(BrowseState& B) {
  if (ACTION == kAdd) {
    B.SAVED_CARD = LAS;
    file().clear_blank();
    file().get(kNoRecord);
    LAS = B.SAVED_CARD;
  }
  UPD_ROLO();
  if (ACTION == kCompleted) {
    int64_t stored = file().pointer();
    FIND_ENDS(B);
    file().get(stored);
  }
  clear_page_flags(B);
}

}  // namespace

bool read_highlighted(const BrowseState& B) {
  auto e = B.BROWSE_PAGE.get(B.CUR_ROW);
  if (!e) return false;
  file().get(e->PAGE_PTR);
  return runtime::rt().error_code() == 0;
}

void add_cards(BrowseState& B, bool plus_key) {
  B.PLUS_ADD = plus_key ? 1 : 0;
  do {
    B.REPEAT_ADD = 0;
    B.SAVED_CARD = AddressRecord{};
    file().clear_blank();
    file().get(kNoRecord);
    B.ADD_RETURN_ACTION = ACTION;
    ACTION = kAdd;
    run_form(B);
    if (B.PLUS_ADD == 1 && ACTION == kCompleted) B.REPEAT_ADD = 1;
  } while (B.REPEAT_ADD == 1);
  if (ACTION == kCompleted) {
    B.LOCATE_PTR = file().pointer();
    RELOAD_AT_CARD(B);
  } else {
    RELOAD_FROM_TOP(B);
    if (B.CUR_ROW > entries(B)) B.CUR_ROW = static_cast<int16_t>(std::max(entries(B), 1));
  }
}

void change_card(BrowseState& B) {
  if (!read_highlighted(B)) return;
  ACTION = kChange;
  B.SAVED_ROW = B.CUR_ROW;
  int64_t changed = B.BROWSE_PAGE.get(B.CUR_ROW)->PAGE_PTR;
  run_form(B);
  if (ACTION == kCompleted) {
    B.LOCATE_PTR = file().pointer();
    if (B.LOCATE_PTR == changed) {
      RELOAD_FROM_TOP(B);
    } else {
      RELOAD_AT_CARD(B);
      B.CUR_ROW = entries(B) < PAGE_SIZE ? B.SAVED_ROW : int16_t{1};
    }
    return;
  }
  ACTION = B.ADD_RETURN_ACTION;
  if (ACTION == kChange) {
    B.LOCATE_PTR = file().pointer();
    RELOAD_FROM_TOP(B);
    B.CUR_ROW = B.SAVED_ROW;
  }
}

void delete_card(BrowseState& B) {
  if (!read_highlighted(B)) return;
  ACTION = kDelete;
  run_form(B);
  if (ACTION != kCompleted) return;
  int16_t deleted_row = B.CUR_ROW;
  RELOAD_FROM_TOP(B);
  if (B.GOT_CARD == 0 && deleted_row > entries(B)) {
    if (entries(B) == 0) {
      B.CUR_ROW = 1;
      B.RESTART = 1;
    } else {
      B.CUR_ROW = static_cast<int16_t>(entries(B));
    }
  } else {
    B.CUR_ROW = deleted_row;  // the card that followed the deleted one
  }
}

NextStep empty_file(BrowseState& B, const runtime::Screen::Window& window) {
  SHOW_DETAIL(B, window);
  SHOW_DETAIL(B, window);
  file().clear_blank();
  file().get(kNoRecord);
  B.ADD_RETURN_ACTION = ACTION;
  ACTION = kAdd;
  run_form(B);
  B.LOCATE_PTR = file().pointer();
  FIRST_PAGE(B);
  return entries(B) == 0 ? NextStep::kExit : NextStep::kTop;
}
