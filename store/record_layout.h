// How a record buffer maps to stored text, the same for every engine: each field is stored as
// UTF-8 text without its trailing spaces and read back padded to its width, so a record always reads
// back as the same bytes; the key value is derived from the key field by the fold of key_value.h.
// It knows nothing of any database.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "store/file_declaration.h"

namespace store {

class RecordLayout {
 public:
  explicit RecordLayout(FileDeclaration declaration) : decl_(std::move(declaration)) {}

  int field_count() const { return static_cast<int>(decl_.fields.size()); }
  // "LAS:LAST" -> "LAST": a field's name without its prefix, the name of its column.
  static std::string_view bare_name(std::string_view name);
  // The stored text of field `i`: UTF-8, trailing spaces trimmed.
  std::string field_text(std::span<const char> record, int i) const;
  void field_text(std::span<const char> record, int i, std::string& out) const;  // into a reused string
  // Puts stored text back into field `i`, converted to code page 437 and space padded.
  void set_field(std::span<char> record, int i, std::string_view text) const;
  std::string key_of(std::span<const char> record) const;

 private:
  FileDeclaration decl_;
};

}  // namespace store
