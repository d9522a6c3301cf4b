// The address card record LAS (169 bytes, 11 fixed-width space-padded fields in code page 437),
// the declaration the address file carries of it, and the telephone picture the three phone fields
// share. The one record buffer of the address file is the global LAS.
#pragma once
#include <cstddef>
#include <span>

#include "runtime/keyed_file.h"
#include "runtime/text.h"

struct AddressRecord {
  runtime::FixedString<15> LAST;
  runtime::FixedString<15> FIRST;
  runtime::FixedString<25> STREET;
  runtime::FixedString<15> CITY;
  runtime::FixedString<2> STATE;
  runtime::FixedString<5> ZIP;
  runtime::FixedString<14> PHONE1;
  runtime::FixedString<14> PHONE2;
  runtime::FixedString<14> FAX;
  runtime::FixedString<25> SECRETARY;
  runtime::FixedString<25> NOTES;

  bool operator==(const AddressRecord&) const = default;
  std::span<char> bytes() { return {reinterpret_cast<char*>(this), sizeof(*this)}; }
  std::span<const char> bytes() const { return {reinterpret_cast<const char*>(this), sizeof(*this)}; }
};

static_assert(sizeof(AddressRecord) == 169);
static_assert(offsetof(AddressRecord, FIRST) == 15 && offsetof(AddressRecord, STREET) == 30);
static_assert(offsetof(AddressRecord, CITY) == 55 && offsetof(AddressRecord, STATE) == 70);
static_assert(offsetof(AddressRecord, ZIP) == 72 && offsetof(AddressRecord, PHONE1) == 77);
static_assert(offsetof(AddressRecord, PHONE2) == 91 && offsetof(AddressRecord, FAX) == 105);
static_assert(offsetof(AddressRecord, SECRETARY) == 119 && offsetof(AddressRecord, NOTES) == 144);

// The telephone picture: the text between the two p marks is the stored and shown form.
inline constexpr const char* kPhonePicture = "p(###)-###-####p";

// The declaration written into LAST.dat and compared on open.
const runtime::FileDeclaration& address_declaration();
