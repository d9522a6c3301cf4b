// A test file layer for SQLite, over the process's default one (unix), that counts the calls of
// each kind SQLite makes of the disk and makes a chosen one fail, as SQLite's own fault tests do:
// the n-th read, write, sync, truncate, file lock, shared-memory lock or shared-memory map. While a
// FaultVfs lives it is the process's default VFS, so the program, which opens its files with the
// default, runs over it unchanged; tools that name the plain "unix" VFS see the disk as it is.
//
// A failed call returns the SQLite result of a real failure of its kind (SQLITE_IOERR_READ for a
// read, SQLITE_FULL for a write on a full disk ...) with errno set as the failing system call would
// have left it. Unlock calls never fail and are never counted: a real unlock cannot fail.
//
// Power-cut mode keeps each file's writes since its last sync in memory, a write-back cache on top
// of the real file: reads see them, a sync puts them on the disk. At the cut every unsynced write
// is dropped, the call that met the cut and every call after it fails, and once the program has
// closed its connections, restore_power() removes the shared-memory files (memory does not survive
// a power cut). The file system's own records (which files exist) are not modelled: a file made or
// deleted stays made or deleted.
//
// It never syncs the real disk (what a power cut would keep is its own model), and it never fails a
// call it was not asked to fail.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace fault_vfs {

enum class Call { kRead, kWrite, kSync, kTruncate, kLock, kShmLock, kShmMap };
inline constexpr std::array<Call, 7> kCalls = {Call::kRead,     Call::kWrite,   Call::kSync,  Call::kTruncate,
                                               Call::kLock,     Call::kShmLock, Call::kShmMap};
std::string_view call_name(Call call);

// An I/O error (any kind of call), a full disk (writes), a power cut (writes).
enum class Fault { kIoError, kDiskFull, kPowerCut };
std::string_view fault_name(Fault fault);

// How many calls of each kind were made since the last reset() or arm().
struct Counts {
  std::array<int, kCalls.size()> of{};
  int operator[](Call call) const { return of[static_cast<std::size_t>(call)]; }
  int total() const;
};

class FaultVfs {
 public:
  // Registers the layer as the default VFS; with `power_cut_mode`, unsynced writes stay in memory.
  explicit FaultVfs(bool power_cut_mode = false);
  // Unregisters it. Every connection over it must be closed by then.
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Counting from zero, with no fault armed.
  void reset();
  Counts counts() const;
  // Counting from zero; the n-th call of `call` from now fails with `fault` (a power cut: at a
  // write), and with `persistent` every later call of that kind fails too, until disarm().
  void arm(Call call, int n, Fault fault, bool persistent = false);
  // No call fails any more (after a power cut: until restore_power()); the counts go on.
  void disarm();
  // How many calls the armed fault has failed since it was armed.
  int injected() const;

  bool power_is_cut() const;
  // After a power cut, with every connection closed: the shared-memory files of the databases
  // opened over the layer are removed, and calls succeed again. False when a file is still open.
  bool restore_power();
  // Files open over the layer now.
  int open_files() const;
};

}  // namespace fault_vfs
