// The address browse, the program's central screen.
#pragma once

void CARDLIST();
