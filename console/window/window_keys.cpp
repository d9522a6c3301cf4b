// SDL's keys named for the key table.
#include "console/window/window_keys.h"

#include "pc/code_page_437.h"

namespace console {

namespace {

struct Named {
  SDL_Keycode sym;
  Key key;
};
constexpr Named kNamed[] = {
    {SDLK_ESCAPE, Key::kEsc},        {SDLK_RETURN, Key::kEnter},        {SDLK_RETURN2, Key::kEnter},
    {SDLK_TAB, Key::kTab},           {SDLK_BACKSPACE, Key::kBackspace}, {SDLK_UP, Key::kUp},
    {SDLK_DOWN, Key::kDown},         {SDLK_LEFT, Key::kLeft},           {SDLK_RIGHT, Key::kRight},
    {SDLK_HOME, Key::kHome},         {SDLK_END, Key::kEnd},             {SDLK_PAGEUP, Key::kPgUp},
    {SDLK_PAGEDOWN, Key::kPgDn},     {SDLK_INSERT, Key::kIns},          {SDLK_DELETE, Key::kDel},
    {SDLK_PRINTSCREEN, Key::kPrintScreen},
    {SDLK_F1, Key::kF1},             {SDLK_F2, Key::kF2},               {SDLK_F3, Key::kF3},
    {SDLK_F4, Key::kF4},             {SDLK_F5, Key::kF5},               {SDLK_F6, Key::kF6},
    {SDLK_F7, Key::kF7},             {SDLK_F8, Key::kF8},               {SDLK_F9, Key::kF9},
    {SDLK_F10, Key::kF10},           {SDLK_F11, Key::kF11},             {SDLK_F12, Key::kF12},
    {SDLK_KP_ENTER, Key::kKeypadEnter}, {SDLK_KP_PLUS, Key::kKeypadPlus}, {SDLK_KP_MINUS, Key::kKeypadMinus},
    {SDLK_KP_MULTIPLY, Key::kKeypadStar}, {SDLK_KP_DIVIDE, Key::kKeypadSlash},
};

// The keypad keys that type a character with NumLock on and move the cursor without it.
struct Keypad {
  SDL_Keycode sym;
  Key with_numlock;
  std::optional<Key> without;
};
constexpr Keypad kKeypad[] = {
    {SDLK_KP_0, Key::kKeypad0, Key::kIns},    {SDLK_KP_1, Key::kKeypad1, Key::kEnd},
    {SDLK_KP_2, Key::kKeypad2, Key::kDown},   {SDLK_KP_3, Key::kKeypad3, Key::kPgDn},
    {SDLK_KP_4, Key::kKeypad4, Key::kLeft},   {SDLK_KP_5, Key::kKeypad5, std::nullopt},
    {SDLK_KP_6, Key::kKeypad6, Key::kRight},  {SDLK_KP_7, Key::kKeypad7, Key::kHome},
    {SDLK_KP_8, Key::kKeypad8, Key::kUp},     {SDLK_KP_9, Key::kKeypad9, Key::kPgUp},
    {SDLK_KP_PERIOD, Key::kKeypadDot, Key::kDel}, {SDLK_KP_COMMA, Key::kKeypadComma, Key::kKeypadComma},
};

std::optional<Key> named_key(SDL_Keycode sym, bool numlock) {
  for (const Named& n : kNamed)
    if (n.sym == sym) return n.key;
  // Keypad 5 without NumLock yields nullopt just as an unknown key does; window_key_press then
  // drops it at its scancode mask test, because keypad key codes carry that bit.
  for (const Keypad& k : kKeypad)
    if (k.sym == sym) return numlock ? k.with_numlock : k.without;
  return std::nullopt;
}

// SDL numbers the keypad from divide to period in one run, with the operators, Enter and the
// digits between; the comma's code lies outside that run and is tested by itself.
bool is_keypad(SDL_Keycode sym) { return sym == SDLK_KP_COMMA || (sym >= SDLK_KP_DIVIDE && sym <= SDLK_KP_PERIOD); }

WindowKeyPress only(WindowKeyPress::Kind kind) {
  WindowKeyPress press;
  press.kind = kind;
  return press;
}

}  // namespace

WindowKeyPress window_key_press(SDL_Keycode sym, uint16_t mod) {
  // Each of these masks covers the left and the right key, so either one counts as held.
  const Modifiers held{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
  const bool numlock = (mod & KMOD_NUM) != 0;
  // The window's own keys are tested before the table, which also holds Enter and F12 and would
  // turn them into keystrokes. F12 with a modifier does go on to the table.
  if (held.alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) return only(WindowKeyPress::kFullScreen);
  if (sym == SDLK_F12 && !held.shift && !held.ctrl && !held.alt) return only(WindowKeyPress::kScreenshot);
  // Ctrl-C has to be caught here, or it would end below as an ordinary chord. With Alt held too it
  // does end there.
  if (held.ctrl && !held.alt && (sym == SDLK_PAUSE || sym == SDLK_SCROLLLOCK || sym == SDLK_c))
    return only(WindowKeyPress::kBreak);
  if (std::optional<Key> key = named_key(sym, numlock)) {
    const std::optional<pc::Keystroke> k = keystroke_of(*key, held);
    // A named key for which the table has no keystroke under these modifiers counts as kNothing
    // and never reaches the chord code.
    if (!k) return {};
    // A keypad key's character comes as text too (the keypad's Enter sends a control character,
    // which is no text).
    const char32_t text = is_keypad(sym) && k->ch >= 0x20 && k->ch < 0x7F ? k->ch : 0;
    // WindowConsole::handle_text compares the text that arrives next with this character and drops
    // a match, so a keypad digit is not typed twice. Zero means that no text is expected.
    return {WindowKeyPress::kKeystroke, *k, text};
  }
  // A character key: alone (or with Shift) its character comes as text; with Ctrl or Alt it is a
  // chord of the key's own character, which SDL names unshifted.
  if ((!held.ctrl && !held.alt) || (sym & SDLK_SCANCODE_MASK) != 0) return {};
  // Without the scancode bit, an SDL key code is the character's own Unicode value, so the cast is
  // enough.
  const auto typed = static_cast<char32_t>(sym);
  // Where right Alt with Q types @, the chord carries q and the text is @. They differ, so
  // handle_text discards the chord and types the @; for a chord without this flag it keeps the
  // chord and swallows the text.
  const bool altgr = (mod & KMOD_RALT) != 0 && (mod & KMOD_LALT) == 0;
  return {WindowKeyPress::kChord, typed_keystroke(typed, held), typed, altgr};
}

std::vector<std::optional<pc::Keystroke>> typed_text(std::string_view utf8) {
  std::vector<std::optional<pc::Keystroke>> out;
  // Characters without a keystroke keep their place as nullopt, which lets the caller beep for
  // each one in its turn.
  for (char32_t c : pc::utf8_to_unicode(utf8)) out.push_back(typed_keystroke(c));
  return out;
}

}  // namespace console
