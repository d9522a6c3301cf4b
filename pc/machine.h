// The emulated PC as the runtime and the consoles share it: BIOS data area and text adapter.
// The mouse driver joins here when the mouse services are built.
#pragma once
#include "pc/bios_data.h"
#include "pc/text_adapter.h"

namespace pc {

struct Machine {
  BiosData bios;
  TextAdapter video;
};

}  // namespace pc
