// The address file object, made over the current runtime and the global record buffer.
#include "core/address_file.h"

#include <memory>
#include <optional>

#include "core/globals.h"
#include "runtime/runtime.h"

namespace {
std::unique_ptr<runtime::KeyedFile> g_file;
std::optional<runtime::FileDeclaration> g_declaration;
}  // namespace

runtime::KeyedFile& address_file() {
  if (!g_file)
    g_file = std::make_unique<runtime::KeyedFile>(runtime::rt(), kAddressFileName,
                                                  g_declaration.value_or(address_declaration()), LAS.bytes());
  return *g_file;
}

void close_address_file() {
  g_file.reset();
  g_declaration.reset();
}

void use_address_declaration(const runtime::FileDeclaration& declaration) {
  g_file.reset();
  g_declaration = declaration;
}
