// Opening the address file for a command.
#include "exchange/address_book.h"

#include "exchange/card_text.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace exchange {

std::string file_error(const runtime::KeyedFile& file) {
  runtime::Runtime& rt = runtime::rt();
  return printable(file.name()) + ": " + runtime::as_shown(rt.error_text()) + " (error " + std::to_string(rt.error_code()) +
         ")";
}

bool open_address_book(runtime::KeyedFile& file, bool create_missing, std::string& message) {
  runtime::Runtime& rt = runtime::rt();
  file.open_shared();
  if (rt.error_code() == runtime::error::kFileNotFound && create_missing) {
    file.create();
    if (rt.error_code() == 0 || rt.error_code() == runtime::error::kFileExists) file.open_shared();
  }
  if (rt.error_code() == runtime::error::kFileNotFound) {
    message = printable(file.name()) + ": there is no address file here";
    return false;
  }
  // An import must not read its whole input only to find that nothing can be written.
  if (rt.error_code() == 0 && create_missing && file.read_only()) {
    file.close();
    rt.set_error(runtime::error::kFileReadOnly);
  }
  if (rt.error_code() != 0) {
    message = file_error(file);
    return false;
  }
  return true;
}

}  // namespace exchange
