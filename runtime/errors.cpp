// Message texts of the runtime's error codes.
#include "runtime/errors.h"

namespace runtime {

std::string_view error_message(int code) {
  switch (code) {
    case error::kInvalidData: return "INVALID DATA";
    case error::kParameterCount: return "INCORRECT NUMBER OF PARAMETERS";
    case error::kAskInIdle: return "ASK/ACCEPT IN IDLE PROCEDURE";
    case error::kNormalEnd: return "NORMAL END OF PROGRAM";
    case error::kUserStop: return "PROGRAM STOPPED BY USER";
    default: {
      // Codes not named above are looked up in the store's own texts. An empty text is passed on
      // only for kNone, so "no error" is never reported as an unknown one.
      std::string_view text = store::file_error_message(code);
      return code == error::kNone || !text.empty() ? text : "UNKNOWN ERROR";
    }
  }
}

}  // namespace runtime
