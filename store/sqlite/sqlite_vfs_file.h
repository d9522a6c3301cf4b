// A data file opened through SQLite's own file layer, read-only, for the few looks at it that are not
// queries: its header before any connection trusts it, and a shared lock that keeps another station
// from checkpointing and removing the log while a reader decides how to open the file.
// On POSIX systems closing any descriptor of a file drops every lock the process holds on it,
// SQLite's included. SQLite's layer knows the locks of this process's connections and keeps the
// descriptor open until none is left, so closing this file never drops a connection's lock; a plain
// open() and close() of the data file would. It never writes.
#pragma once
#include <memory>
#include <string>

struct sqlite3_file;

namespace store::sql {

class VfsFile {
 public:
  VfsFile() = default;
  ~VfsFile() { close(); }
  VfsFile(const VfsFile&) = delete;
  VfsFile& operator=(const VfsFile&) = delete;

  // Opens the file at `path` read-only; returns the SQLite result code.
  [[nodiscard]] int open(const std::string& path);
  // Reads the first `size` bytes (SQLITE_IOERR_SHORT_READ for a file shorter than that).
  [[nodiscard]] int read(char* out, int size);
  // Takes a shared lock on the file, as a reader of the database does, waiting up to `wait_ms`
  // milliseconds while another connection holds it exclusively (SQLITE_BUSY after that).
  [[nodiscard]] int lock_shared(int wait_ms);
  // Releases the lock, if any, and closes the file.
  void close();

 private:
  std::unique_ptr<char[]> storage_;
  sqlite3_file* file_ = nullptr;
  const char* name_ = nullptr;  // as SQLite makes a database name, freed on close
  bool locked_ = false;
};

}  // namespace store::sql
