// The two-letter codes of the states of the United States (with its district and territories) and
// of the provinces and territories of Canada, by their names in any letter case ("New York",
// "new york", "Québec", "Quebec"), so that a card's two-letter state field gets the code instead of
// the name's first two letters.
// Names only: it never guesses a code for a name it does not have.
#pragma once
#include <string_view>

namespace exchange {

// The code for the name (UTF-8), or "" when it is no state or province it knows.
std::string_view region_code(std::string_view name);

}  // namespace exchange
