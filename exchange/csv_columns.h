// What a CSV column means for a card, by its header name: the roles of this program's own columns
// and of the usual contact-export columns of mail and phone programs. Address columns carry the
// address they belong to ("Home", "Business", "Address 2"), phone columns whether they hold a fax.
// Names only: it never looks at the values of a column.
#pragma once
#include <string>
#include <string_view>

namespace exchange {

enum class ColumnRole {
  kLast, kFirst, kMiddle, kFullName, kPrefix, kSuffix,
  kStreet, kStreetMore, kCity, kRegion, kPostalCode, kCountry,
  kPhone, kFax, kPhoneType,  // kPhoneType says what the phone column of its group holds
  kSecretary, kNotes,
  kRestated,  // repeats what other columns hold (a formatted address, an address type)
  kUnknown,
};

struct Column {
  ColumnRole role = ColumnRole::kUnknown;
  std::string group;  // the address or phone it belongs to: "", "home", "address 1", "phone 2"
};

Column column_of(std::string_view header_name);

}  // namespace exchange
