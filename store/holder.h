// The identity of a record's holder on this host: a process (pid and the process's start time, so a
// reused pid is not taken for the holder) and one open of the file (a random token). A hold of a
// process that died counts as no hold. Both engines name their holders so.
#pragma once
#include <cstdint>

namespace store {

struct HolderIdentity {
  int64_t pid = 0;
  int64_t started = 0;  // the process's start time in clock ticks since boot, 0 when unknown
  int64_t token = 0;    // distinguishes two opens of the file in one process
};

// This process, with a fresh token.
HolderIdentity new_holder_identity();
// Whether the process that took a hold still runs (same host).
bool holder_alive(int64_t pid, int64_t started);

}  // namespace store
