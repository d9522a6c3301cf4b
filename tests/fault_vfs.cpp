// The fault-injecting file layer: a shim whose files wrap the files of the VFS that was the default
// before it. Every method either fails as armed or hands the call to the wrapped file; in power-cut
// mode writes and truncations of named files wait in memory, per file name (so every connection to
// a file sees the same unsynced state), until a sync of that file applies them in order.
#include "fault_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace fault_vfs {

namespace {

// One unsynced change of a file: a write of `data` at `offset`, or a truncation to `offset` bytes.
struct Change {
  bool truncate = false;
  sqlite3_int64 offset = 0;
  std::string data;
};

struct Armed {
  Call call = Call::kRead;
  int n = 0;
  Fault fault = Fault::kIoError;
  bool persistent = false;
};

struct State {
  std::mutex mutex;
  sqlite3_vfs* below = nullptr;  // the VFS the shim wraps
  sqlite3_vfs vfs{};
  bool power_cut_mode = false;
  Counts counts;
  std::optional<Armed> armed;
  int injected = 0;
  bool cut = false;
  std::map<std::string, std::vector<Change>> unsynced;  // by file name, in the order made
  std::set<std::string> databases;                      // main database files opened over the shim
  int open_files = 0;
};

State& state() {
  static State s;
  return s;
}

// A file of the shim: the wrapped file lies in the same allocation, after this header.
struct File {
  sqlite3_file base;
  sqlite3_file* below;
  const char* name;  // SQLite keeps it valid until the file is closed; null for temporary files
  bool cached;       // its writes wait for a sync (power-cut mode, named files)
};

constexpr int kHeaderSize = static_cast<int>((sizeof(File) + 7) / 8 * 8);

File* file_of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
const sqlite3_io_methods& below(const File* f) { return *f->below->pMethods; }

int io_error(Call call) {
  switch (call) {
    case Call::kRead: return SQLITE_IOERR_READ;
    case Call::kWrite: return SQLITE_IOERR_WRITE;
    case Call::kSync: return SQLITE_IOERR_FSYNC;
    case Call::kTruncate: return SQLITE_IOERR_TRUNCATE;
    case Call::kLock: return SQLITE_IOERR_LOCK;
    case Call::kShmLock: return SQLITE_IOERR_SHMLOCK;
    case Call::kShmMap: return SQLITE_IOERR_SHMMAP;
  }
  return SQLITE_IOERR;
}

// The result of a failed call, with errno as the failing system call leaves it (SQLite asks the
// VFS for it through xGetLastError, which the wrapped unix layer answers from errno).
int failure(Call call, Fault fault) {
  if (fault == Fault::kDiskFull && call == Call::kWrite) {
    errno = ENOSPC;
    return SQLITE_FULL;
  }
  errno = EIO;
  return io_error(call);
}

// Counts a call of kind `call`; the result it must fail with, or SQLITE_OK to go ahead.
int counted(Call call) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.cut) return failure(call, Fault::kIoError);
  const int count = ++s.counts.of[static_cast<std::size_t>(call)];
  if (!s.armed || s.armed->call != call) return SQLITE_OK;
  if (count != s.armed->n && !(s.armed->persistent && count > s.armed->n)) return SQLITE_OK;
  ++s.injected;
  const Fault fault = s.armed->fault;
  if (fault == Fault::kPowerCut) {
    s.cut = true;
    s.unsynced.clear();
    s.armed.reset();
  }
  return failure(call, fault);
}

bool power_is_off() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.cut;
}

// The changes waiting for a sync of `f`; null when there are none. The state's mutex is held.
const std::vector<Change>* waiting(const File* f) {
  if (!f->cached) return nullptr;
  State& s = state();
  auto it = s.unsynced.find(f->name);
  return it == s.unsynced.end() || it->second.empty() ? nullptr : &it->second;
}

int logical_size(const File* f, const std::vector<Change>& changes, sqlite3_int64& size) {
  if (int rc = below(f).xFileSize(f->below, &size); rc != SQLITE_OK) return rc;
  for (const Change& c : changes)
    size = c.truncate ? c.offset : std::max(size, c.offset + static_cast<sqlite3_int64>(c.data.size()));
  return SQLITE_OK;
}

// A read of the file as its unsynced changes leave it: the disk's bytes, then each change in turn.
int read_changed(const File* f, const std::vector<Change>& changes, char* out, int amount, sqlite3_int64 offset) {
  sqlite3_int64 size = 0;
  if (int rc = below(f).xFileSize(f->below, &size); rc != SQLITE_OK) return rc;
  const sqlite3_int64 end = offset + amount;
  std::memset(out, 0, static_cast<std::size_t>(amount));
  if (offset < size) {
    int rc = below(f).xRead(f->below, out, static_cast<int>(std::min<sqlite3_int64>(amount, size - offset)), offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  }
  auto zero_from = [&](sqlite3_int64 from) {
    from = std::max(from, offset);
    if (from < end) std::memset(out + (from - offset), 0, static_cast<std::size_t>(end - from));
  };
  for (const Change& c : changes) {
    if (c.truncate) {
      zero_from(c.offset);
      size = c.offset;
      continue;
    }
    const sqlite3_int64 c_end = c.offset + static_cast<sqlite3_int64>(c.data.size());
    const sqlite3_int64 from = std::max(c.offset, offset), to = std::min(c_end, end);
    if (from < to)
      std::memcpy(out + (from - offset), c.data.data() + (from - c.offset), static_cast<std::size_t>(to - from));
    size = std::max(size, c_end);
  }
  if (end <= size) return SQLITE_OK;
  zero_from(size);
  return SQLITE_IOERR_SHORT_READ;
}

// The file's methods.

int x_close(sqlite3_file* file) {
  File* f = file_of(file);
  int rc = below(f).xClose(f->below);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.open_files;
  return rc;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  if (int rc = counted(Call::kRead); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (const std::vector<Change>* changes = waiting(f))
    return read_changed(f, *changes, static_cast<char*>(out), amount, offset);
  return below(f).xRead(f->below, out, amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (int rc = counted(Call::kWrite); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  if (!f->cached) return below(f).xWrite(f->below, data, amount, offset);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* bytes = static_cast<const char*>(data);
  s.unsynced[f->name].push_back({false, offset, std::string(bytes, static_cast<std::size_t>(amount))});
  return SQLITE_OK;
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (int rc = counted(Call::kTruncate); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  if (!f->cached) return below(f).xTruncate(f->below, size);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.unsynced[f->name].push_back({true, size, {}});
  return SQLITE_OK;
}

// A sync applies the file's waiting changes to the disk; the disk itself is never synced.
int x_sync(sqlite3_file* file, int) {
  if (int rc = counted(Call::kSync); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  if (!f->cached) return SQLITE_OK;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.unsynced.find(f->name);
  if (it == s.unsynced.end()) return SQLITE_OK;
  std::vector<Change> changes = std::move(it->second);
  s.unsynced.erase(it);
  for (const Change& c : changes) {
    int rc = c.truncate ? below(f).xTruncate(f->below, c.offset)
                        : below(f).xWrite(f->below, c.data.data(), static_cast<int>(c.data.size()), c.offset);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (power_is_off()) return SQLITE_IOERR_FSTAT;
  File* f = file_of(file);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (const std::vector<Change>* changes = waiting(f)) return logical_size(f, *changes, *size);
  return below(f).xFileSize(f->below, size);
}

int x_lock(sqlite3_file* file, int level) {
  if (int rc = counted(Call::kLock); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  return below(f).xLock(f->below, level);
}

int x_unlock(sqlite3_file* file, int level) {
  File* f = file_of(file);
  return below(f).xUnlock(f->below, level);
}

int x_check_reserved_lock(sqlite3_file* file, int* out) {
  if (power_is_off()) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  File* f = file_of(file);
  return below(f).xCheckReservedLock(f->below, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  // A size hint would let the unix layer grow the file on the disk behind the cache; it is only a
  // hint, so it is taken and ignored.
  if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  File* f = file_of(file);
  return below(f).xFileControl(f->below, op, arg);
}

int x_sector_size(sqlite3_file* file) {
  File* f = file_of(file);
  return below(f).xSectorSize(f->below);
}

int x_device_characteristics(sqlite3_file* file) {
  File* f = file_of(file);
  return below(f).xDeviceCharacteristics(f->below);
}

int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  if (int rc = counted(Call::kShmMap); rc != SQLITE_OK) {
    *out = nullptr;
    return rc;
  }
  File* f = file_of(file);
  return below(f).xShmMap(f->below, region, size, extend, out);
}

int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  if ((flags & SQLITE_SHM_LOCK) != 0)
    if (int rc = counted(Call::kShmLock); rc != SQLITE_OK) return rc;
  File* f = file_of(file);
  return below(f).xShmLock(f->below, offset, n, flags);
}

void x_shm_barrier(sqlite3_file* file) {
  File* f = file_of(file);
  below(f).xShmBarrier(f->below);
}

int x_shm_unmap(sqlite3_file* file, int delete_flag) {
  File* f = file_of(file);
  return below(f).xShmUnmap(f->below, delete_flag);
}

// No file is ever mapped into memory: every read goes through x_read, and so through the cache.
int x_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}

int x_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    .iVersion = 3,
    .xClose = x_close,
    .xRead = x_read,
    .xWrite = x_write,
    .xTruncate = x_truncate,
    .xSync = x_sync,
    .xFileSize = x_file_size,
    .xLock = x_lock,
    .xUnlock = x_unlock,
    .xCheckReservedLock = x_check_reserved_lock,
    .xFileControl = x_file_control,
    .xSectorSize = x_sector_size,
    .xDeviceCharacteristics = x_device_characteristics,
    .xShmMap = x_shm_map,
    .xShmLock = x_shm_lock,
    .xShmBarrier = x_shm_barrier,
    .xShmUnmap = x_shm_unmap,
    .xFetch = x_fetch,
    .xUnfetch = x_unfetch,
};

// The VFS's methods.

sqlite3_vfs* lower() { return state().below; }

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  File* f = file_of(file);
  f->base.pMethods = nullptr;
  if (power_is_off()) return SQLITE_CANTOPEN;
  f->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
  f->below->pMethods = nullptr;
  int rc = lower()->xOpen(lower(), name, f->below, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->below->pMethods != nullptr) f->below->pMethods->xClose(f->below);
    return rc;
  }
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  f->base.pMethods = &kMethods;
  f->name = name;
  f->cached = s.power_cut_mode && name != nullptr && (flags & SQLITE_OPEN_DELETEONCLOSE) == 0;
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) s.databases.insert(name);
  ++s.open_files;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_directory) {
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.cut) return SQLITE_IOERR_DELETE;
    s.unsynced.erase(name);
  }
  return lower()->xDelete(lower(), name, sync_directory);
}

int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (power_is_off()) return SQLITE_IOERR_ACCESS;
  return lower()->xAccess(lower(), name, flags, out);
}

int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return lower()->xFullPathname(lower(), name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return lower()->xDlOpen(lower(), name); }
void x_dl_error(sqlite3_vfs*, int size, char* out) { lower()->xDlError(lower(), size, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return lower()->xDlSym(lower(), handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) { lower()->xDlClose(lower(), handle); }
int x_randomness(sqlite3_vfs*, int size, char* out) { return lower()->xRandomness(lower(), size, out); }
int x_sleep(sqlite3_vfs*, int microseconds) { return lower()->xSleep(lower(), microseconds); }
int x_current_time(sqlite3_vfs*, double* out) { return lower()->xCurrentTime(lower(), out); }
int x_get_last_error(sqlite3_vfs*, int size, char* out) { return lower()->xGetLastError(lower(), size, out); }
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return lower()->xCurrentTimeInt64(lower(), out); }
int x_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return lower()->xSetSystemCall(lower(), name, call);
}
sqlite3_syscall_ptr x_get_system_call(sqlite3_vfs*, const char* name) { return lower()->xGetSystemCall(lower(), name); }
const char* x_next_system_call(sqlite3_vfs*, const char* name) { return lower()->xNextSystemCall(lower(), name); }

}  // namespace

std::string_view call_name(Call call) {
  switch (call) {
    case Call::kRead: return "read";
    case Call::kWrite: return "write";
    case Call::kSync: return "sync";
    case Call::kTruncate: return "truncate";
    case Call::kLock: return "lock";
    case Call::kShmLock: return "shm-lock";
    case Call::kShmMap: return "shm-map";
  }
  return "?";
}

std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::kIoError: return "I/O error";
    case Fault::kDiskFull: return "disk full";
    case Fault::kPowerCut: return "power cut";
  }
  return "?";
}

int Counts::total() const {
  int sum = 0;
  for (int n : of) sum += n;
  return sum;
}

FaultVfs::FaultVfs(bool power_cut_mode) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.below = sqlite3_vfs_find(nullptr);
  s.power_cut_mode = power_cut_mode;
  s.counts = {};
  s.armed.reset();
  s.injected = 0;
  s.cut = false;
  s.unsynced.clear();
  s.databases.clear();
  s.open_files = 0;
  s.vfs = sqlite3_vfs{};
  s.vfs.iVersion = 3;
  s.vfs.szOsFile = kHeaderSize + s.below->szOsFile;
  s.vfs.mxPathname = s.below->mxPathname;
  s.vfs.zName = "fault";
  s.vfs.xOpen = x_open;
  s.vfs.xDelete = x_delete;
  s.vfs.xAccess = x_access;
  s.vfs.xFullPathname = x_full_pathname;
  s.vfs.xDlOpen = x_dl_open;
  s.vfs.xDlError = x_dl_error;
  s.vfs.xDlSym = x_dl_sym;
  s.vfs.xDlClose = x_dl_close;
  s.vfs.xRandomness = x_randomness;
  s.vfs.xSleep = x_sleep;
  s.vfs.xCurrentTime = x_current_time;
  s.vfs.xGetLastError = x_get_last_error;
  s.vfs.xCurrentTimeInt64 = x_current_time_int64;
  s.vfs.xSetSystemCall = x_set_system_call;
  s.vfs.xGetSystemCall = x_get_system_call;
  s.vfs.xNextSystemCall = x_next_system_call;
  sqlite3_vfs_register(&s.vfs, 1);
}

FaultVfs::~FaultVfs() { sqlite3_vfs_unregister(&state().vfs); }

void FaultVfs::reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counts = {};
  s.armed.reset();
  s.injected = 0;
}

Counts FaultVfs::counts() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.counts;
}

void FaultVfs::arm(Call call, int n, Fault fault, bool persistent) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counts = {};
  s.armed = Armed{call, n, fault, persistent};
  s.injected = 0;
}

void FaultVfs::disarm() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.armed.reset();
}

int FaultVfs::injected() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.injected;
}

bool FaultVfs::power_is_cut() const { return power_is_off(); }

bool FaultVfs::restore_power() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open_files != 0) return false;
  for (const std::string& db : s.databases) unlink((db + "-shm").c_str());
  s.cut = false;
  s.armed.reset();
  s.unsynced.clear();
  return true;
}

int FaultVfs::open_files() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open_files;
}

}  // namespace fault_vfs
