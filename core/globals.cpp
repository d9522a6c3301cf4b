// The one instance of the shared globals.
#include "core/globals.h"

#include "core/address_file.h"

Globals G;

void reset_globals() {
  close_address_file();
  G = Globals{};
}
