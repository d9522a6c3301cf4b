// The runtime's error codes and their message texts. Every failure the runtime, the keyed-file
// service or the low-level services report is one of these codes; the text is what the stop prompt
// and the file manager show.
#pragma once
#include <string_view>

namespace runtime {

namespace error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoMemory = 8;
inline constexpr int kInvalidData = 13;
inline constexpr int kParameterCount = 22;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kRebuildKeys = 46;
inline constexpr int kFileMismatch = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kKeyMismatch = 56;
inline constexpr int kFileExists = 80;
inline constexpr int kAskInIdle = 62;
inline constexpr int kNormalEnd = 69;
inline constexpr int kUserStop = 70;
inline constexpr int kNotADataFile = 90;
inline constexpr int kDiskFull = 91;
inline constexpr int kFileReadOnly = 92;
inline constexpr int kLockedTooLong = 93;
inline constexpr int kFileDamaged = 94;
inline constexpr int kDiskError = 95;
}  // namespace error

// The message text of a code ("" for 0, "ERROR n" style text for a code without a message).
std::string_view error_message(int code);

}  // namespace runtime
