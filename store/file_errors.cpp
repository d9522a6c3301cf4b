// Message texts of the file error codes.
#include "store/file_errors.h"

namespace store {

// Turns a file error code into its fixed text through one switch, so 40 gives "CREATES DUPLICATE
// KEY". The views point at string literals, which last as long as the program, so a caller may
// keep one without copying it.
std::string_view file_error_message(int code) {
  switch (code) {
    case error::kNone: return "";
    case error::kFileNotFound: return "FILE NOT FOUND";
    case error::kPathNotFound: return "PATH NOT FOUND";
    case error::kTooManyFiles: return "TOO MANY OPEN FILES";
    case error::kAccessDenied: return "ACCESS DENIED";
    case error::kNoMemory: return "NOT ENOUGH MEMORY";
    case error::kRecordNotAvailable: return "RECORD NOT AVAILABLE";
    case error::kRecordNotFound: return "RECORD NOT FOUND";
    case error::kFileNotOpen: return "FILE NOT OPEN";
    case error::kDuplicateKey: return "CREATES DUPLICATE KEY";
    case error::kRebuildKeys: return "KEY FILE MUST BE REBUILT";
    case error::kFileMismatch: return "DATA FILE DOES NOT MATCH PROGRAM";
    case error::kFileAlreadyOpen: return "FILE ALREADY OPEN";
    case error::kKeyMismatch: return "KEY AND FILE MISMATCH";
    case error::kFileExists: return "FILE ALREADY EXISTS";
    case error::kNotADataFile: return "NOT A DATA FILE";
    case error::kDiskFull: return "DISK FULL";
    case error::kFileReadOnly: return "FILE IS READ-ONLY";
    case error::kLockedTooLong: return "FILE LOCKED TOO LONG BY ANOTHER STATION";
    case error::kFileDamaged: return "DATA FILE IS DAMAGED";
    case error::kDiskError: return "DISK READ OR WRITE ERROR";
    // An unlisted code, such as 1, gets a view whose data() is null. It still compares equal to
    // the "" of kNone, so only data() tells the two apart. A new constant without a case here
    // compiles and ends up in this branch.
    default: return {};
  }
}

}  // namespace store
