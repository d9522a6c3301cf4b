// A new address file filled with sample cards, for the file generator and the benchmarks. The cards
// stream into the file one at a time within one write transaction, so memory stays flat however
// many are written. It never overwrites an existing file.
#pragma once
#include <string>

namespace runtime {
class Runtime;
}

// Writes `count` sample cards to a new file at `path`; returns the error text, empty on success.
std::string write_sample_file(const std::string& path, long long count);
// The same through a runtime the caller has (there is one runtime at a time in a process).
std::string write_sample_file(runtime::Runtime& rt, const std::string& path, long long count);
