// Telephone numbers between the outside world and the card's picture "(###)-###-####": a number
// of 10 digits (after a leading +1 or 1) in any punctuation, or a tel: URI, is stored in the
// picture; an extension after it is cut. Anything else does not fit the picture.
// It never makes up digits: what is not a whole number does not fit.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

struct StoredPhone {
  std::string picture;  // "(212)-555-1234"
  bool cut = false;     // something after the number (an extension) was left out
};

// The picture form of a number written by a person or a program; empty when it has no 10 digits.
std::optional<StoredPhone> phone_for_card(std::string_view written);
// The number of a card's phone field for a vCard: "tel:+1-212-555-1234" when the field holds a
// whole number, else empty.
std::string phone_uri(std::string_view picture);
// The digits of a text, in order.
std::string digits_of(std::string_view text);

}  // namespace exchange
