// Loads SDL2 once, on first use, and finds the functions the window console calls.
#include "console/window/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace console::sdl {

namespace {

// The soname of SDL2's stable interface, as the package installs it.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

struct Loaded {
  // Value-initialised, so a function that was not looked up stays a null pointer.
  Library functions{};
  bool ok = false;
  std::string why;
};

// F is deduced from the Library member passed in, so the cast gives the address the signature
// declared in SDL.h. dlsym matches by name alone: nothing checks that `name` and the member belong
// together.
template <typename F>
bool find(void* handle, const char* name, F& function, std::string& why) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (function == nullptr) why = std::string(kLibrary) + " has no " + name + " (too old a version)";
  return function != nullptr;
}

Loaded load() {
  Loaded l;
  // RTLD_NOW resolves the library's own undefined functions here, so a missing one fails the load
  // and not a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
  // later.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() may return null, which std::string must not be given, and reading it clears the
    // message, so it is called once and kept.
    const char* error = dlerror();
    l.why = "the SDL2 library cannot be loaded (" + std::string(error != nullptr ? error : kLibrary) +
            "); install libsdl2-2.0-0";
    return l;
  }
  Library& f = l.functions;
  // The chain stops at the first function not found: `why` names that one, and those after it stay
  // null. A member added to Library needs its find() here, or it stays null while `ok` is true.
  // The handle is left open because the pointers hold only while the library is loaded.
  l.ok = find(handle, "SDL_SetHint", f.set_hint, l.why) && find(handle, "SDL_Init", f.init, l.why) &&
         find(handle, "SDL_Quit", f.quit, l.why) && find(handle, "SDL_GetError", f.get_error, l.why) &&
         find(handle, "SDL_GetDisplayUsableBounds", f.get_display_usable_bounds, l.why) &&
         find(handle, "SDL_CreateWindow", f.create_window, l.why) &&
         find(handle, "SDL_DestroyWindow", f.destroy_window, l.why) &&
         find(handle, "SDL_SetWindowMinimumSize", f.set_window_minimum_size, l.why) &&
         find(handle, "SDL_SetWindowTitle", f.set_window_title, l.why) &&
         find(handle, "SDL_SetWindowFullscreen", f.set_window_fullscreen, l.why) &&
         find(handle, "SDL_GetWindowFlags", f.get_window_flags, l.why) &&
         find(handle, "SDL_GetWindowSurface", f.get_window_surface, l.why) &&
         find(handle, "SDL_UpdateWindowSurface", f.update_window_surface, l.why) &&
         find(handle, "SDL_UpdateWindowSurfaceRects", f.update_window_surface_rects, l.why) &&
         find(handle, "SDL_FillRect", f.fill_rect, l.why) && find(handle, "SDL_MapRGB", f.map_rgb, l.why) &&
         find(handle, "SDL_ShowCursor", f.show_cursor, l.why) &&
         find(handle, "SDL_GetMouseFocus", f.get_mouse_focus, l.why) &&
         find(handle, "SDL_GetMouseState", f.get_mouse_state, l.why) &&
         find(handle, "SDL_StartTextInput", f.start_text_input, l.why) &&
         find(handle, "SDL_WaitEventTimeout", f.wait_event_timeout, l.why) &&
         find(handle, "SDL_PushEvent", f.push_event, l.why);
  return l;
}

}  // namespace

const Library* library(std::string* why) {
  static std::once_flag once;
  static Loaded loaded;
  // Threads that arrive during the first load wait for it. A failed load is kept as well: later
  // calls report the same reason without trying again.
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  // Points into the static above, so callers share one table and must not free it.
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace console::sdl
