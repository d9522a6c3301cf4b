// The error codes of the keyed files and their message texts, in the runtime's numbering: every
// failure the store reports is one of these. The runtime adds the codes of its own (runtime/errors.h).
#pragma once
#include <string_view>

namespace store {

namespace error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoMemory = 8;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kRebuildKeys = 46;
inline constexpr int kFileMismatch = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kKeyMismatch = 56;
inline constexpr int kFileExists = 80;
inline constexpr int kNotADataFile = 90;
inline constexpr int kDiskFull = 91;
inline constexpr int kFileReadOnly = 92;
inline constexpr int kLockedTooLong = 93;
inline constexpr int kFileDamaged = 94;
inline constexpr int kDiskError = 95;
}  // namespace error

// The message text of a file error code ("" for 0); nothing for any other code.
std::string_view file_error_message(int code);

}  // namespace store
