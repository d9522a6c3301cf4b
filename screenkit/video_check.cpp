// Adapter detection through the video BIOS answers of the emulated adapter: the display combination
// call tells a VGA; the EGA information call tells an EGA by changing BL from 10h.
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"

int16_t CHECKVIDEO() {
  const pc::TextAdapter& video = runtime::rt().machine().video;
  uint8_t display = video.display_combination();
  if (display == 7 || display == 8) return 2;
  return video.ega_memory_code() != 0x10 ? 1 : 0;
}
