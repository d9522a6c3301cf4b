// The runtime's error codes and their message texts. The keyed files report the file error codes of
// the store (store/file_errors.h), which are part of the same numbering; the runtime adds those of
// its own. The text is what the stop prompt and the file manager show.
#pragma once
#include <string_view>

#include "store/file_errors.h"

namespace runtime {

namespace error {
using namespace store::error;  // the file error codes
inline constexpr int kInvalidData = 13;
inline constexpr int kParameterCount = 22;
inline constexpr int kAskInIdle = 62;
inline constexpr int kNormalEnd = 69;
inline constexpr int kUserStop = 70;
}  // namespace error

// The message text of a code ("" for 0, "UNKNOWN ERROR" for a code without a message).
std::string_view error_message(int code);

}  // namespace runtime
