// Loads libpq once, on first use, and finds the functions the engine calls.
#include "store/postgres/pg_library.h"

#include <dlfcn.h>

#include <mutex>

namespace store::pg {

namespace {

// The soname of libpq's stable interface, as the package installs it.
constexpr const char* kLibrary = "libpq.so.5";

// Outcome of the single load attempt: `why` stays empty when `ok` is true, and otherwise holds the
// text that library() hands out.
struct Loaded {
  Library functions{};
  bool ok = false;
  std::string why;
};

// F is deduced from the field passed in, so the cast takes its type from libpq's own header.
// Nothing checks that `name` belongs to that field; a new entry must pair them correctly.
template <typename F>
bool find(void* handle, const char* name, F& function, std::string& why) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (function == nullptr) why = std::string(kLibrary) + " has no " + name;
  return function != nullptr;
}

Loaded load() {
  Loaded l;
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
  // call. RTLD_LOCAL keeps libpq's symbols out of the global scope, so they are looked up through
  // the handle.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    l.why = "the PostgreSQL client library cannot be loaded (" + std::string(error != nullptr ? error : kLibrary) +
            "); install libpq5";
    return l;
  }
  Library& f = l.functions;
  // && stops at the first missing function, so `why` names that one and the fields after it stay
  // null.
  bool all = find(handle, "PQconninfoParse", f.conninfoParse, l.why) &&
             find(handle, "PQconninfoFree", f.conninfoFree, l.why) && find(handle, "PQfreemem", f.freemem, l.why) &&
             find(handle, "PQconnectdbParams", f.connectdbParams, l.why) && find(handle, "PQstatus", f.status, l.why) &&
             find(handle, "PQdb", f.db, l.why) &&
             find(handle, "PQsetClientEncoding", f.setClientEncoding, l.why) && find(handle, "PQfinish", f.finish, l.why) &&
             find(handle, "PQreset", f.reset, l.why) &&
             find(handle, "PQconnectionNeedsPassword", f.connectionNeedsPassword, l.why) &&
             find(handle, "PQerrorMessage", f.errorMessage, l.why) && find(handle, "PQexecParams", f.execParams, l.why) &&
             find(handle, "PQprepare", f.prepare, l.why) && find(handle, "PQexecPrepared", f.execPrepared, l.why) &&
             find(handle, "PQclear", f.clear, l.why) && find(handle, "PQresultStatus", f.resultStatus, l.why) &&
             find(handle, "PQresultErrorField", f.resultErrorField, l.why) && find(handle, "PQntuples", f.ntuples, l.why) &&
             find(handle, "PQnfields", f.nfields, l.why) && find(handle, "PQcmdTuples", f.cmdTuples, l.why) &&
             find(handle, "PQcmdStatus", f.cmdStatus, l.why) && find(handle, "PQgetvalue", f.getvalue, l.why) &&
             find(handle, "PQgetlength", f.getlength, l.why) && find(handle, "PQgetisnull", f.getisnull, l.why) &&
             find(handle, "PQsetNoticeProcessor", f.setNoticeProcessor, l.why);
  l.ok = all;
  return l;
}

}  // namespace

// A failed load is remembered too: later calls return nullptr with the same reason and do not try
// again. Concurrent first callers wait in call_once, after which `loaded` is only read and needs
// no lock.
const Library* library(std::string* why) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace store::pg
