// The address file's record declaration.
#include "core/address_record.h"

// Builds the declaration once, on the first call, and returns that same object afterwards. Each
// offset and width must match the layout of AddressRecord, because the address file works directly
// on that struct's bytes.
const runtime::FileDeclaration& address_declaration() {
  static const runtime::FileDeclaration declaration = [] {
    runtime::FileDeclaration d;
    d.record_name = "RECORD";
    d.prefix = "LAS";
    auto field = [&d](const char* name, int offset, int width, bool picture = false) {
      d.fields.push_back({name, picture, offset, width, picture ? 1 : 0});
    };
    field("LAS:LAST", 0, 15);
    field("LAS:FIRST", 15, 15);
    field("LAS:STREET", 30, 25);
    field("LAS:CITY", 55, 15);
    field("LAS:STATE", 70, 2);
    field("LAS:ZIP", 72, 5);
    field("LAS:PHONE1", 77, 14, true);
    field("LAS:PHONE2", 91, 14, true);
    field("LAS:FAX", 105, 14, true);
    field("LAS:SECRETARY", 119, 25);
    // The last field ends at 144 + 25 = 169, exactly the size of AddressRecord.
    field("LAS:NOTES", 144, 25);
    d.pictures = {kPhonePicture};
    d.key_name = "LAS:LAST_KEY";
    d.key_field = 0;
    d.key_attributes = 0x30;
    return d;
  }();
  return declaration;
}
