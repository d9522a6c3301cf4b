// The sample file writer: a runtime of its own on a headless console, or the caller's; the
// keyed-file service's bulk add, and the sample cards.
#include "tools/sample_file.h"

#include "console/headless.h"
#include "core/address_record.h"
#include "pc/machine.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "tools/sample_cards.h"

std::string write_sample_file(const std::string& path, long long count) {
  pc::Machine machine;
  console::HeadlessConsole console(machine);
  runtime::Runtime rt(machine, console);
  return write_sample_file(rt, path, count);
}

std::string write_sample_file(runtime::Runtime& rt, const std::string& path, long long count) {
  AddressRecord card;
  runtime::KeyedFile file(rt, path, address_declaration(), card.bytes());
  file.create();
  if (rt.error_code() == 0) file.open_shared();
  if (rt.error_code() != 0) return path + ": " + rt.error_text();
  SampleCards cards;
  long long written = 0;
  file.add_many([&] {
    if (written == count) return false;
    cards.fill(card);
    ++written;
    return true;
  });
  std::string error = rt.error_code() == 0 ? std::string() : path + ": " + rt.error_text() + " (no card written)";
  file.close();
  return error;
}
