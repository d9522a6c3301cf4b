// Minimal stand-ins for the glyph sets and the palette until they are built: the adapter keeps its
// built-in characters and standard colours, which is how the program looks on any adapter without them.
#include "screenkit/screenkit.h"

void ZEP_FONT(int16_t) {}
void ZEPCOLOR(int16_t) {}
