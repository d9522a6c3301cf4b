// The data file through SQLite's file layer: opened read-only, read from the start, locked shared.
#include "store/sqlite/sqlite_vfs_file.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "store/sqlite/sqlite_db.h"

namespace store::sql {

int VfsFile::open(const std::string& path) {
  close();
  // Before the first call into SQLite: the library's settings take only while nothing has used it.
  configure_library();
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return SQLITE_ERROR;
  std::string full(static_cast<std::size_t>(vfs->mxPathname) + 1, '\0');
  if (int rc = vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()); rc != SQLITE_OK) return rc;
  // The file layer expects a database name as SQLite makes them (with room for its parameters).
  name_ = sqlite3_create_filename(full.c_str(), "", "", 0, nullptr);
  if (name_ == nullptr) return SQLITE_NOMEM;
  storage_.reset(new char[static_cast<std::size_t>(vfs->szOsFile)]());
  file_ = reinterpret_cast<sqlite3_file*>(storage_.get());
  int flags = 0;
  int rc = vfs->xOpen(vfs, name_, file_, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
  if (rc != SQLITE_OK) close();
  return rc;
}

int VfsFile::read(char* out, int size) {
  if (file_ == nullptr || file_->pMethods == nullptr) return SQLITE_MISUSE;
  return file_->pMethods->xRead(file_, out, size, 0);
}

int VfsFile::lock_shared(int wait_ms) {
  if (file_ == nullptr || file_->pMethods == nullptr) return SQLITE_MISUSE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int rc = file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK) locked_ = true;
    // A station holds the file exclusively only while it checkpoints and ends its log: moments.
    if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void VfsFile::close() {
  // A failed open may still have set up the file object; its methods say whether there is one to close.
  if (file_ != nullptr && file_->pMethods != nullptr) {
    if (locked_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
    file_->pMethods->xClose(file_);
  }
  locked_ = false;
  file_ = nullptr;
  storage_.reset();
  if (name_ != nullptr) sqlite3_free_filename(name_);
  name_ = nullptr;
}

}  // namespace store::sql
