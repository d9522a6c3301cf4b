// The address file object, made over the current runtime and the global record buffer.
#include "core/address_file.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/globals.h"
#include "runtime/runtime.h"

namespace {
// Holds one keyed file, built lazily: path and declaration are read only when address_file()
// constructs it, so a new path set later does not reach an object that already exists.
std::unique_ptr<runtime::KeyedFile> g_file;
std::optional<runtime::FileDeclaration> g_declaration;
std::string& path() {
  static std::string chosen = kAddressFileName;
  return chosen;
}
}  // namespace

const std::string& address_file_path() { return path(); }

void set_address_file_path(std::string chosen) { path() = std::move(chosen); }

runtime::KeyedFile& address_file() {
  if (!g_file)
    g_file = std::make_unique<runtime::KeyedFile>(runtime::rt(), address_file_path(),
                                                  g_declaration.value_or(address_declaration()), LAS.bytes());
  return *g_file;
}

void close_address_file() {
  // Destroys the object, so a reference obtained earlier from address_file() dangles from here on.
  g_file.reset();
  g_declaration.reset();
}

void use_address_declaration(const runtime::FileDeclaration& declaration) {
  // Dropping the current object makes the next address_file() build one under the new declaration.
  g_file.reset();
  g_declaration = declaration;
}
