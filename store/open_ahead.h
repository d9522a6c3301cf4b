// Opening a data file ahead of its use: on a helper thread, while the program starts its terminal,
// the engine connects and runs every check of the shared open. The keyed file that then opens the
// same file under the same declaration takes the opened store instead of opening it again. Only an
// open that succeeded is taken; any other outcome is dropped and the keyed file opens as ever, so
// nothing the program reports about a file, and nothing it does to one, depends on the open ahead.
// Only the SQLite engine opens ahead: a database server's connection is made where it is used.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "store/card_store.h"
#include "store/file_declaration.h"

namespace store {

// Starts opening `path` for shared use; one file at a time (a second call waits for the first).
void open_ahead(const std::string& path, const FileDeclaration& declaration);

// Whether the store opened ahead for `path` under `declaration` is there to be taken, waiting at
// most `wait` for its open to end: false when the open is still running then, failed, or was for
// another file or declaration (the open is then made where it is used, which takes its time).
bool opened_ahead_within(const std::string& path, const FileDeclaration& declaration,
                         std::chrono::milliseconds wait);

// The store opened ahead for `path` under `declaration`, once its open has ended, when that open
// succeeded; null otherwise. Whatever was opened ahead is given out or closed: the next call
// finds nothing.
std::unique_ptr<CardStore> take_opened_ahead(const std::string& path, const FileDeclaration& declaration);

}  // namespace store
