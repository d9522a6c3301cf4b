// What a CSV column means for a card, by its header name: the roles of this program's own columns
// and of the usual contact-export columns of mail and phone programs. Address columns carry the
// address they belong to ("Home", "Business", "Address 2"), phone columns whether they hold a fax,
// the columns no card field takes the vCard property they are kept as.
// Names only: it never looks at the values of a column.
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace exchange {

enum class ColumnRole {
  kLast, kFirst, kMiddle, kFullName, kPrefix, kSuffix,
  kStreet, kStreetMore, kCity, kRegion, kPostalCode, kCountry,
  kPhone, kFax, kPhoneType,  // kPhoneType says what the phone column of its group holds
  kSecretary, kNotes,
  // No card field takes these: they are kept beside the card as the vCard property `property`.
  kKept, kEmailType,  // kEmailType says what the e-mail column of its group holds
  kRelation, kRelationType,  // a related person: the secretary when the type says "assistant"
  kRestated,  // repeats what other columns hold (a formatted address, an address type)
  kUnknown,
};

struct Column {
  Column() = default;
  explicit Column(ColumnRole r, std::string g = {}, std::string p = {}, std::string t = {})
      : role(r), group(std::move(g)), property(std::move(p)), type(std::move(t)) {}
  ColumnRole role = ColumnRole::kUnknown;
  std::string group;     // the address or phone it belongs to: "", "home", "address 1", "phone 2"
  std::string property;  // kKept: "EMAIL", "ORG", "TITLE", "BDAY", "URL", "NICKNAME", "CATEGORIES"
  std::string type;      // a phone's or e-mail's vCard TYPE the name says ("cell", "home", "work")
};

Column column_of(std::string_view header_name);

// Whether `value` is what a program writes into the column when it has nothing to say
// (Priority "Normal", Gender "Unspecified", Birthday "0/0/00", Google's "* myContacts").
bool filler_value(std::string_view header_name, std::string_view value);

}  // namespace exchange
