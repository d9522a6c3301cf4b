// The globals the procedures share: requests and messages, the screen context, mouse and keyboard
// state, and the key codes with roles of their own. Each exists once for the whole run and starts with
// its initial value; reset_globals() puts every one back (a new run in the same process, e.g. a test).
#pragma once
#include <array>
#include <cstdint>

#include "core/address_record.h"
#include "runtime/memory_table.h"
#include "runtime/text.h"

// The screen context a screen copies on entry and puts back on exit.
struct ProcContext {
  uint8_t MOUSE_ACTIVE = 0;
  std::array<int16_t, 4> MOUSE_LIMITS{1, 1, 25, 80};  // top row, left column, bottom row, right column
  bool operator==(const ProcContext&) const = default;
};

struct Globals {
  AddressRecord LAS;  // the record buffer of the address file

  // Requests and messages.
  uint8_t ACTION = 0;
  runtime::FixedString<30> FORM_STATUS;
  runtime::FixedString<30> MSG_ADDING{"Adding a new record"};
  runtime::FixedString<30> MSG_EDITING{"Editing an existing record"};
  runtime::FixedString<30> MSG_CHANGED{"Changed by another station"};
  runtime::FixedString<30> MSG_KEY_EXISTS{"This key already exists"};
  runtime::FixedString<30> MSG_NO_ACTION{"No action specified"};
  runtime::FixedString<30> MSG_ENTER_DELETE{"Press ENTER to DELETE"};
  uint8_t INPUT_MODE = 0;
  uint8_t REDO_ENTRY = 0;
  uint8_t BREAK_STOP = 0;
  uint8_t FIELD_ROWS = 0;
  uint8_t ENTRY_DIRECTION = 0;  // the form's last entry: 0 forward, 1 backing up, 2 a completion pass
  uint8_t add_refused = 0;      // 1 = the Ok button's add was refused; the form's status says why
  int16_t LOCATOR_PAUSE = 50;

  ProcContext PROC_CONTEXT;

  // Mouse and keyboard.
  uint8_t MOUSE_PRESENT = 0;
  uint8_t LAST_BUTTON = 255;
  uint8_t RIGHT_CLICKED = 0;
  int16_t DOUBLE_CLICK_TIME = 20;  // hundredths within which a second press on the list is a double click
  runtime::MemoryTable<int16_t> KEY_QUEUE;  // entries: KEY_QUEUE_CODE
  int16_t KEYS_WAITING = 0;
  int32_t COLOR_DUE = 20000000;
  int32_t COLOR_INTERVAL = 500;
  std::array<uint8_t, 512> FONT_BUFFER{};

  // State the idle procedure keeps from call to call: the pause before the next queued key, as its
  // start and length, so that a pause across midnight lasts as long as asked.
  int32_t idle_pause_start = 0;
  int32_t idle_pause_length = 0;
};

extern Globals G;

inline AddressRecord& LAS = G.LAS;
inline uint8_t& ACTION = G.ACTION;
inline runtime::FixedString<30>& FORM_STATUS = G.FORM_STATUS;
inline runtime::FixedString<30>& MSG_ADDING = G.MSG_ADDING;
inline runtime::FixedString<30>& MSG_EDITING = G.MSG_EDITING;
inline runtime::FixedString<30>& MSG_CHANGED = G.MSG_CHANGED;
inline runtime::FixedString<30>& MSG_KEY_EXISTS = G.MSG_KEY_EXISTS;
inline runtime::FixedString<30>& MSG_NO_ACTION = G.MSG_NO_ACTION;
inline runtime::FixedString<30>& MSG_ENTER_DELETE = G.MSG_ENTER_DELETE;
inline uint8_t& INPUT_MODE = G.INPUT_MODE;
inline uint8_t& REDO_ENTRY = G.REDO_ENTRY;
inline uint8_t& BREAK_STOP = G.BREAK_STOP;
inline uint8_t& FIELD_ROWS = G.FIELD_ROWS;
inline uint8_t& ENTRY_DIRECTION = G.ENTRY_DIRECTION;
inline uint8_t& add_refused = G.add_refused;
inline int16_t& LOCATOR_PAUSE = G.LOCATOR_PAUSE;
inline ProcContext& PROC_CONTEXT = G.PROC_CONTEXT;
inline uint8_t& MOUSE_PRESENT = G.MOUSE_PRESENT;
inline uint8_t& LAST_BUTTON = G.LAST_BUTTON;
inline uint8_t& RIGHT_CLICKED = G.RIGHT_CLICKED;
inline int16_t& DOUBLE_CLICK_TIME = G.DOUBLE_CLICK_TIME;
inline runtime::MemoryTable<int16_t>& KEY_QUEUE = G.KEY_QUEUE;
inline int16_t& KEYS_WAITING = G.KEYS_WAITING;
inline int32_t& COLOR_DUE = G.COLOR_DUE;
inline int32_t& COLOR_INTERVAL = G.COLOR_INTERVAL;
inline std::array<uint8_t, 512>& FONT_BUFFER = G.FONT_BUFFER;

// Named constants.
inline constexpr uint8_t NO_BUTTON = 0, LEFT_BUTTON = 1, RIGHT_BUTTON = 2, MIDDLE_BUTTON = 3;
inline constexpr int CANCEL_KEY = 279;   // F7, the right button, cancel-type buttons
inline constexpr int ACCEPT_KEY = 280;   // Ctrl-Enter; F2
inline constexpr int CLICK_KEY = 1085;   // Alt-=: the left and middle buttons
inline constexpr int SPARE_KEY = 562;    // Ctrl-2: borrowed to deliver queued keys

void reset_globals();
