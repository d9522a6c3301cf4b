// SQL text of an identifier, as both database engines read it: in double quotes, a quote inside
// doubled. Names from the program's own declaration are spliced into SQL this way, and the names of
// indexes a file lists where a statement takes no bound value (a pragma, a DROP INDEX); values
// always travel as bound parameters.
#pragma once
#include <string>
#include <string_view>

namespace store {

inline std::string quoted_identifier(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace store
