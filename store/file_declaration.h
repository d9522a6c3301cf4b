// The declaration of a record that a keyed file carries: its fields with offsets and widths, the
// pictures, the key. It is written into a new file and compared with a file's own on open. Also the
// two ways of reading a whole file and the filter a search applies to the stored texts of a card.
// Plain values: nothing here reads or writes a file.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The declaration of a record, written into a new file and compared with the file's on open.
struct FieldDeclaration {
  std::string name;     // full name, "LAS:LAST"
  bool picture = false; // a picture string (stored formatted) rather than a plain string
  int offset = 0, width = 0;
  int picture_number = 0;  // 1-based reference into `pictures` for picture fields, else 0
  bool operator==(const FieldDeclaration&) const = default;
};

struct FileDeclaration {
  std::string record_name;   // "RECORD"
  std::string prefix;        // "LAS"
  std::vector<FieldDeclaration> fields;
  std::vector<std::string> pictures;
  std::string key_name;      // "LAS:LAST_KEY"
  int key_field = 0;         // index into `fields` of the key's one component
  int key_attributes = 0;    // 0x30: bit kAdmitsDuplicates set
  static constexpr int kAdmitsDuplicates = 0x10;
  bool operator==(const FileDeclaration&) const = default;
};

// Record numbers run from 1 to kLastRecordNumber (2^53, exact in every tool that keeps numbers as
// doubles); 0 means "no card". A file holding a card outside that range, or whose next number would
// lie outside it, is refused on open, so a record number plus or minus one never overflows.
inline constexpr int64_t kLastRecordNumber = int64_t{1} << 53;

// The orders in which a whole file is read: by key, or by record number.
enum class ReadOrder { kKey, kRecordNumber };

// A filter over the stored field texts of one card (UTF-8 as stored, in declaration order, trailing
// spaces trimmed): true when the card is wanted.
using RowFilter = std::function<bool(std::span<const std::string_view> fields)>;

}  // namespace store
