// kestrova-gen N [path]: writes a new address file (default ./LAST.dat) holding N realistic cards,
// for trying the program and for measuring it on a large file. It never overwrites an existing file.
// With KESTROVA_DATABASE set, the file is made in that PostgreSQL database, as the program would.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "console/headless.h"
#include "core/address_record.h"
#include "pc/machine.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "tools/sample_cards.h"

namespace {

int usage() {
  std::cerr << "usage: kestrova-gen N [path]   writes N sample cards to a new address file (default ./LAST.dat)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  char* end = nullptr;
  errno = 0;
  long long count = std::strtoll(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || count < 0 || count > INT32_MAX) return usage();
  const std::string path = argc == 3 ? argv[2] : "./LAST.dat";

  if (const char* database = std::getenv("KESTROVA_DATABASE")) runtime::set_database(database);
  pc::Machine machine;
  console::HeadlessConsole console(machine);
  runtime::Runtime rt(machine, console);
  AddressRecord card;
  runtime::KeyedFile file(rt, path, ADDRESS_DECLARATION(), card.bytes());
  file.create();
  if (rt.error_code() == 0) file.open_shared();
  if (rt.error_code() != 0) {
    std::cerr << "kestrova-gen: " << path << ": " << rt.error_text() << "\n";
    return 1;
  }
  SampleCards cards;
  long long written = 0;
  file.add_many([&] {
    if (written == count) return false;
    cards.fill(card);
    ++written;
    return true;
  });
  if (rt.error_code() != 0) {
    std::cerr << "kestrova-gen: " << path << ": " << rt.error_text() << " (no card written)\n";
    file.close();
    return 1;
  }
  file.close();
  std::cout << count << " cards written to " << path << (runtime::database().empty() ? "" : " in the database") << "\n";
  return 0;
}
