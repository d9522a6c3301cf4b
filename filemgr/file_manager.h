// The file manager: brings the program's data files into use at start-up. It opens each managed file
// for shared use, creates a missing one when allowed, rebuilds keys that must be rebuilt, and stops
// the program with "File Error: " on any other failure.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/keyed_file.h"
#include "runtime/text.h"

// The label a managed file is known by in messages ("LAST"); "XX..." marks a file left alone.
using FileLabel = runtime::FixedString<12>;

// Brings every managed file into use, with the status line around the work (the one caller passes
// mode 0 and file number 0: every file from number 1).
void Q_FILMGR(uint8_t mode, uint8_t file_number);
// Decides whether the file is managed and whether a missing one may be made (a negative create sign
// allows it), then checks it.
void QFM_OPEN(runtime::KeyedFile& file, FileLabel& label, uint8_t& status, int16_t& file_number,
              std::optional<int16_t> create_sign = std::nullopt);
// Turns the signed file number n into a create flag (n < 0: create a missing file) and checks it.
void QFM_SETFILE(runtime::KeyedFile& file, FileLabel label, int16_t n);
// Opens the file and handles every outcome: created when missing and allowed, keys rebuilt when
// needed, the program stopped through WARNFS on any other failure.
void QFM_CHECK(runtime::KeyedFile& file, FileLabel& label, uint8_t& create, int16_t unused);
