// Procedures the screens share: the alerted keys of field entry, the hooks around field entry, key
// pressing, the fatal stop and the end procedures.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the alerted-key table; with a flag other than 0 also Esc (and Up on a one-row field).
void STDALERTS(uint8_t flag);
// Shows the stop prompt with the text and ends the program through PROGEXIT; never returns.
[[noreturn]] void WARNFS(std::string_view text);
// The end procedures: CKBREAK notes a stop and chains to PROGEXIT, the last clean-up before the end.
void CKBREAK();
void PROGEXIT();

// The help F1 shows for a screen: a title and a few lines.
struct HelpText {
  std::string title;
  std::vector<std::string> lines;
};
// The help of the screen that runs now; each screen points it at its own while it runs and puts the
// caller's back when it returns (nullptr: a screen without help of its own).
extern const HelpText* screen_help;
// The private key code AFTENT leaves after showing help: the caller enters the same field again.
inline constexpr int16_t kHelpShownKey = 9999;
// After field entry: F1 shows the current screen's help and leaves kHelpShownKey; any other key
// code is left alone.
void AFTENT();
// Points screen_help at a screen's help while the screen runs, however it is left.
class HelpScope {
 public:
  explicit HelpScope(const HelpText& help) : caller_(screen_help) { screen_help = &help; }
  ~HelpScope() { screen_help = caller_; }
  HelpScope(const HelpScope&) = delete;
  HelpScope& operator=(const HelpScope&) = delete;

 private:
  const HelpText* caller_;
};

// After field entry with a mouse button pending: a left click on a field of the open screen
// selects that field (REDO_ENTRY := 1).
void CKFIELDS();
// A click on a function-key legend acts as that key.
void F_KEY_TEST();
// Puts the key code into the keyboard as if it had been typed.
void PRESS(int16_t code);
