// kestrova-gen N [path]: writes a new address file (default ./LAST.dat) holding N realistic cards,
// for trying the program and for measuring it on a large file. It never overwrites an existing file.
// With KESTROVA_DATABASE set, the file is made in that PostgreSQL database, as the program would.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "runtime/keyed_file.h"

#include "store/store_choice.h"
#include "tools/sample_file.h"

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
  if (const char* database = std::getenv("KESTROVA_DATABASE")) store::set_database(database);
  if (std::string error = write_sample_file(path, count); !error.empty()) {
    std::cerr << "kestrova-gen: " << error << "\n";
    return 1;
  }
  std::cout << count << " cards written to " << path << (store::database().empty() ? "" : " in the database") << "\n";
  return 0;
}
