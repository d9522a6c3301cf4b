// The file manager: brings the program's data files into use at start-up. It opens each managed file
// for shared use, creates a missing one when allowed, rebuilds keys that must be rebuilt, and stops
// the program with "File Error: " on any other failure.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/keyed_file.h"
#include "runtime/text.h"

using FileLabel = runtime::FixedString<12>;

void Q_FILMGR(uint8_t mode, uint8_t file_number);
void QFM_OPEN(runtime::KeyedFile& file, FileLabel& label, uint8_t& status, int16_t& file_number,
              std::optional<int16_t> create_sign = std::nullopt);
void QFM_SETFILE(runtime::KeyedFile& file, FileLabel label, int16_t n);
void QFM_CHECK(runtime::KeyedFile& file, FileLabel& label, uint8_t& create, int16_t unused);
