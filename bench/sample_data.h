// The data files of the benchmarks that work through the keyed-file service: one runtime on the
// headless console for the whole benchmark program, and files of sample cards built once and kept
// for later runs. Benchmark support only; nothing here is timed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "console/headless.h"
#include "core/address_record.h"
#include "pc/machine.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "tools/sample_file.h"

namespace bench {

struct Station {
  pc::Machine machine;
  console::HeadlessConsole console{machine};
  runtime::Runtime rt{machine, console};
  AddressRecord card;
};

inline Station& station() {
  static Station s;
  return s;
}

// A data file and the log and shared-memory files beside it.
inline void remove_data_file(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// A file of `cards` sample cards at `path`: one built earlier is used again when it opens cleanly and
// still holds its last card, else it is made anew.
inline bool ensure_sample_file(const std::string& path, int32_t cards) {
  Station& s = station();
  {
    runtime::KeyedFile f(s.rt, path, address_declaration(), s.card.bytes());
    f.open_shared();
    if (s.rt.error_code() == 0) {
      f.get(cards);
      if (s.rt.error_code() == 0) return true;
    }
  }
  remove_data_file(path);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error = write_sample_file(s.rt, path, cards);
  if (!error.empty()) std::cerr << error << "\n";
  return error.empty();
}

}  // namespace bench
