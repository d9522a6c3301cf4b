// The key value of the keyed-file service: a code page 437 key field folded into UTF-8 text whose
// plain byte order (SQLite's BINARY collation) is the order people expect of an address book. Case
// and accents are ignored ("Émile", "emile" and "EMILE" are equal and sort among the E's), trailing
// spaces are dropped so a typed prefix ("smi") sorts just before every name it begins, and a blank
// field folds to the empty text, before every other. It must never depend on locale or on anything
// but the field's bytes: every station and every future run has to compute the same values.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// Stored with every file; a different fold gets a new number, so that files whose key column was
// computed by another fold are found and rebuilt.
inline constexpr int kKeyVersion = 1;

std::string key_value(std::string_view field);

// A position in key order: (key value, record number). The lowest buffer value (all 0x00) lies before
// and the highest (all 0xFF) after every card, whatever record number goes with it.
struct KeyPosition {
  std::string key;
  int64_t record_number = 0;
};
KeyPosition key_position(std::string_view field, int64_t record_number);

}  // namespace store
