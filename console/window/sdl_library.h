// SDL2, loaded when the first window is opened. A program started in a terminal never loads it,
// nor the display, sound and input libraries it brings with it, so a terminal start stays as fast
// as it was, and a machine without SDL2 still runs everything but the window. It loads SDL2 and
// nothing else, and only by its fixed library name; it opens no window itself.
#pragma once
#include <SDL.h>

#include <string>

namespace console::sdl {

// The SDL functions the window console uses.
struct Library {
  decltype(&SDL_SetHint) set_hint;
  decltype(&SDL_Init) init;
  decltype(&SDL_Quit) quit;
  decltype(&SDL_GetError) get_error;
  decltype(&SDL_GetDisplayUsableBounds) get_display_usable_bounds;
  decltype(&SDL_CreateWindow) create_window;
  decltype(&SDL_DestroyWindow) destroy_window;
  decltype(&SDL_SetWindowMinimumSize) set_window_minimum_size;
  decltype(&SDL_SetWindowTitle) set_window_title;
  decltype(&SDL_SetWindowFullscreen) set_window_fullscreen;
  decltype(&SDL_GetWindowFlags) get_window_flags;
  decltype(&SDL_GetWindowSurface) get_window_surface;
  decltype(&SDL_UpdateWindowSurface) update_window_surface;
  decltype(&SDL_UpdateWindowSurfaceRects) update_window_surface_rects;
  decltype(&SDL_FillRect) fill_rect;
  decltype(&SDL_MapRGB) map_rgb;
  decltype(&SDL_ShowCursor) show_cursor;
  decltype(&SDL_GetMouseFocus) get_mouse_focus;
  decltype(&SDL_GetMouseState) get_mouse_state;
  decltype(&SDL_StartTextInput) start_text_input;
  decltype(&SDL_WaitEventTimeout) wait_event_timeout;
  decltype(&SDL_PushEvent) push_event;
};

// The library, loaded on the first call; nullptr when it cannot be loaded, and then `why` (when
// given) says why.
const Library* library(std::string* why = nullptr);

}  // namespace console::sdl
