// The standard alerted keys: page keys, the program's own codes, every Ctrl, Alt and function key,
// and the click key end field entry at once; the editing keys stay with the field editor.
#include "core/globals.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "screens/screens.h"

void STDALERTS(uint8_t flag) {
  runtime::Runtime& rt = runtime::rt();
  rt.clear_alerts();
  rt.alert(runtime::key::kPgUp);
  rt.alert(runtime::key::kPgDn);
  rt.alert(277, 282);
  rt.alert(runtime::key::kCtrlPgUp);
  rt.alert(runtime::key::kCtrlPgDn);
  rt.alert(290, 603);
  rt.alert(605, 9999);
  if (flag == 0) return;
  rt.alert(runtime::key::kEsc);
  const runtime::Screen::Window* w = rt.screen().top_window();
  int current = w ? w->selected_field : 0;
  bool has_field = w && current >= 1 && current <= static_cast<int>(w->fields.size());
  FIELD_ROWS = static_cast<uint8_t>(has_field ? w->fields[static_cast<std::size_t>(current - 1)].height : 1);
  if (FIELD_ROWS == 1) rt.alert(runtime::key::kUp);
}
