// Memory tables: the runtime's in-memory lists of fixed-layout entries, numbered from 1, with the
// operations the program uses (add at the end, insert at a position, read entry n, delete, count,
// free). Out-of-range positions are clamped for inserts and ignored for reads and deletes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace runtime {

template <typename Entry>
class MemoryTable {
 public:
  void add(const Entry& e) { entries_.push_back(e); }
  void insert(int position, const Entry& e) {
    std::size_t at = position < 1 ? 0 : std::min(static_cast<std::size_t>(position - 1), entries_.size());
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), e);
  }
  std::optional<Entry> get(int n) const {
    if (n < 1 || static_cast<std::size_t>(n) > entries_.size()) return std::nullopt;
    return entries_[static_cast<std::size_t>(n - 1)];
  }
  void remove(int n) {
    if (n >= 1 && static_cast<std::size_t>(n) <= entries_.size())
      entries_.erase(entries_.begin() + (n - 1));
  }
  int count() const { return static_cast<int>(entries_.size()); }
  void free() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace runtime
