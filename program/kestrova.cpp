// Start-up in its fixed order, the hand-over to the browse, and the chain of end procedures:
// CKBREAK is registered first thing, so any stop during start-up or in the browse ends through
// CKBREAK and PROGEXIT; after the browse returns PROGEXIT alone is left.
#include "program/kestrova.h"

#include "browse/browse.h"
#include "core/globals.h"
#include "filemgr/file_manager.h"
#include "mouse/mouse.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"
#include "screens/screens.h"

namespace {
constexpr uint32_t kEquipmentList = 0x410;
constexpr int kMonochromeMode = 3;
constexpr int kHoldWaitSeconds = 60;
// Two key codes that no key of this program produces, aliased as the program always has: 274 is
// read as Enter and 290 as code 255.
constexpr int kCodeReadAsEnter = 274, kCodeReadAs255 = 290, kCode255 = 255;
}  // namespace

void KESTROVA() {
  runtime::Runtime& rt = runtime::rt();
  rt.set_idle(ZEP_IDLE, 0);
  INIT_ZEP();
  rt.set_idle(ZEP_IDLE, 0);
  CALLBASE();
}

void INIT_ZEP() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  rt.on_end(CKBREAK);
  ZEPCOLOR(1);

  auto equipment = static_cast<int32_t>(rt.peek_memory32(kEquipmentList));
  if ((equipment & 0x30) / 16 == kMonochromeMode) screen.set_color_map({0, 2, 2, 3, 4, 5, 6, 7, 7, 10, 10});

  screen.set_colors(7, 0);
  screen.blank({1, 1, 25, 80});
  screen.default_colors();

  if (CHECKVIDEO() > 0) {
    ZEP_FONT(7);
    ZEP_FONT(8);
    ZEP_FONT(1);
  }

  INITMSE();
  if (FFMSEPRESENT() == 1) {
    ZEPCURSOR();
    MOUSE_PRESENT = 1;
    POSMSEPTR(13, 40);
    screen.hide_cursor();
  }

  for (runtime::FixedString<30>* msg : {&MSG_ADDING, &MSG_EDITING, &MSG_ENTER_DELETE, &MSG_CHANGED,
                                        &MSG_KEY_EXISTS, &MSG_NO_ACTION})
    *msg = runtime::centre(msg->view(), 30);

  using namespace runtime::key;
  rt.alias(f(1), f(1));
  rt.alias(f(2), ACCEPT_KEY);
  rt.alias(f(7), CANCEL_KEY);
  rt.alias(f(9), kCtrlHome);
  rt.alias(f(10), kCtrlEnd);
  rt.alias(kCodeReadAsEnter, kEnter);
  rt.alias(kCodeReadAs255, kCode255);

  rt.set_hold_wait(kHoldWaitSeconds);
  Q_FILMGR(0, 0);

  screen.default_colors();
  screen.hide_cursor();
}

void CALLBASE() {
  CARDLIST();
  runtime::rt().on_end(PROGEXIT);
}

void reset_program() {
  reset_globals();
  reset_mouse_services();
}
