// The keyed-file service's part of the CardDAV sync: its links and settings, and its batches of
// writes, each card written only while it is as the sync read it and no other station holds it.
#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

void KeyedFile::read_sync_links(const std::function<void(const SyncLink&)>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.check(f.store->sync_links(take))) f.succeed();
}

void KeyedFile::read_sync_setting(std::string_view name, std::string& value) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.check(f.store->sync_setting(name, value))) f.succeed();
}

void KeyedFile::write_sync(std::vector<SyncWrite>& writes) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  using Kind = SyncWrite::Kind;
  using Outcome = SyncWrite::Outcome;
  const std::size_t size = f.record.size();
  {
    WriteTransaction tx(*f.store);
    if (!f.check(tx.begun())) return;
    std::vector<char> card(size);
    // Whether card `number` may be written: there, as `before`, and held by no other live station.
    // Nullopt when the engine failed; false with the outcome set when it may not.
    auto writable = [&](SyncWrite& w) -> std::optional<bool> {
      Holder holder = Holder::kNone;
      if (!f.check(f.store->holder_of(w.number, holder))) return std::nullopt;
      if (holder == Holder::kLiveOther) {
        w.outcome = Outcome::kHeld;
        return false;
      }
      std::optional<std::string> key;
      if (!f.check(f.store->read(w.number, card, key, nullptr))) return std::nullopt;
      if (!key) w.outcome = Outcome::kGone;
      else if (w.before.size() != size || !std::equal(card.begin(), card.end(), w.before.begin())) w.outcome = Outcome::kChanged;
      return w.outcome == Outcome::kPending;
    };
    auto failed = [&] {
      for (SyncWrite& w : writes) w.outcome = Outcome::kPending;
    };
    for (SyncWrite& w : writes) {
      assert((w.kind != Kind::kAdd && w.kind != Kind::kReplace) || w.record.size() == size);
      bool ok = true;
      switch (w.kind) {
        case Kind::kAdd: {
          int64_t number = 0;
          ok = !f.key_refused(f.layout.key_of(std::span<const char>(w.record.data(), size)), 0) &&
               f.check(f.store->insert(std::span<const char>(w.record.data(), size), number));
          if (ok && number > kLastRecordNumber) ok = f.fail(error::kDiskFull);
          if (ok && !w.kept.empty()) ok = f.check(f.store->write_kept(number, w.kept));
          w.number = w.link.number = number;
          if (ok && !w.link.href.empty()) ok = f.check(f.store->write_sync_link(w.link));
          if (ok) w.outcome = Outcome::kDone;
          break;
        }
        case Kind::kReplace:
        case Kind::kRemove: {
          const std::optional<bool> may = writable(w);
          ok = may.has_value();
          if (!ok || !*may) break;
          bool found = false;
          if (w.kind == Kind::kReplace) {
            const std::span<const char> record(w.record.data(), size);
            ok = !f.key_refused(f.layout.key_of(record), w.number) && f.check(f.store->update(w.number, record, found)) &&
                 f.check(f.store->write_kept(w.number, w.kept)) && f.check(f.store->write_sync_link(w.link));
          } else {
            ok = f.check(f.store->erase(w.number, found)) && f.check(f.store->erase_sync_link(w.number));
          }
          if (ok) w.outcome = Outcome::kDone;
          break;
        }
        case Kind::kLink: {
          ok = f.check(f.store->write_sync_link(w.link));
          if (ok && w.set_kept) {
            std::optional<std::string> key;
            ok = f.check(f.store->read(w.link.number, card, key, nullptr)) &&
                 (!key || f.check(f.store->write_kept(w.link.number, w.kept)));
          }
          if (ok) w.outcome = Outcome::kDone;
          break;
        }
        case Kind::kUnlink:
          ok = f.check(f.store->erase_sync_link(w.number));
          if (ok) w.outcome = Outcome::kDone;
          break;
        case Kind::kSetting:
          ok = f.check(f.store->write_sync_setting(w.name, w.value));
          if (ok) w.outcome = Outcome::kDone;
          break;
      }
      if (!ok) {
        failed();
        return;
      }
    }
    if (!f.check(tx.commit())) {
      failed();
      return;
    }
  }
  f.current = 0;
  f.set_start_position();
  f.succeed();
}

}  // namespace runtime
