// The write step of the update form, with the checks that keep another station's change and the
// user's typing: a card another station changed is shown again in its new version (nothing is
// written), one it removed is added anew on a change and counts as deleted on a delete, and a
// duplicate key, a full disk, a failed disk write or a file this station may only read leaves the
// card on the form for the user to mend or retry (the write's transaction is rolled back, so nothing
// half-written stays behind).
#include "form/form_write.h"

#include "core/address_file.h"
#include "core/globals.h"
#include "form/form_screen.h"
#include "lowlevel/lowlevel.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "screens/screens.h"

namespace {

constexpr int kRecordSize = static_cast<int>(sizeof(AddressRecord));
// The codes that say the card is gone, and that the key is refused (the second of each pair is the
// code some keyed-file services give for the same condition).
constexpr int kRecordGone = 143, kDuplicateKeyToo = 105;

runtime::KeyedFile& file() { return address_file(); }

uint16_t checksum(const AddressRecord& card) { return CKSUM(card.bytes(), kRecordSize); }

bool card_gone(int code) { return code == runtime::error::kRecordNotFound || code == kRecordGone; }
bool key_refused(int code) { return code == runtime::error::kDuplicateKey || code == kDuplicateKeyToo; }
// Failures the user can mend outside the program and then store (or delete) again, with what the
// title bar says of them; empty for any other failure. A file this station may only read is one the
// user can have made writable, or can leave with the card unstored.
std::string_view retry_message(int code, bool deleting) {
  switch (code) {
    case runtime::error::kDiskFull: return deleting ? "Disk full: card not deleted" : "Disk full: card not stored";
    case runtime::error::kFileReadOnly: return deleting ? "READ ONLY: card not deleted" : "READ ONLY: card not stored";
    case runtime::error::kLockedTooLong: return deleting ? "File busy: card not deleted" : "File busy: card not stored";
    case runtime::error::kDiskError: return deleting ? "Disk error: card not deleted" : "Disk error: card not stored";
    default: return {};
  }
}

// The card another station stored replaces the user's edits on the form; the next store compares
// with it.
FormNext changed_elsewhere(FormState& S, runtime::FieldEntry& entry) {
  S.completing = 0;
  entry.select(kFieldLastName);
  file().release();
  hold_message(S, MSG_CHANGED.view());
  S.record_copy = LAS;
  S.read_card = LAS;
  S.record_checksum = checksum(LAS);
  entry.display_all();
  return FormNext::kCycle;
}

// A write (or the read before it) failed: the card stays on the form when the user can do
// something about the cause; otherwise the program stops.
FormNext write_failed(FormState& S, runtime::FieldEntry& entry) {
  runtime::Runtime& rt = runtime::rt();
  S.completing = 0;
  std::string text = rt.error_text();
  std::string_view retry = retry_message(rt.error_code(), S.operation == kOpDelete);
  if (!retry.empty()) {
    if (ACTION == kOpChange || ACTION == kOpDelete) file().release();
    LAS = S.record_copy;
    // A delete waits at its confirmation again, where Enter deletes; a card being edited waits in
    // its first field.
    entry.select(ACTION == kOpDelete ? kFieldConfirm : kFieldLastName);
    hold_message(S, runtime::centre(retry, 30));
    return FormNext::kCycle;
  }
  WARNFS(text);
}

}  // namespace

void hold_message(FormState& S, std::string_view message) {
  FORM_STATUS = message;
  S.holding_message = 1;
  runtime::rt().beep();
}

FormNext write_card(FormState& S, runtime::FieldEntry& entry) {
  runtime::Runtime& rt = runtime::rt();
  if (ACTION == kOpChange || ACTION == kOpDelete) {
    S.record_copy = LAS;
    file().hold_next();
    file().get(S.record_number);
    int code = rt.error_code();
    if (card_gone(code)) {
      file().release();
      if (S.operation == kOpDelete) {
        // Another station deleted it first: the card is gone, as the user wanted.
        ACTION = 0;
        S.completing = 0;
        return FormNext::kLeave;
      }
      S.operation = kOpAdd;
      LAS = S.record_copy;
    } else if (code != 0) {
      LAS = S.record_copy;
      return write_failed(S, entry);
    } else {
      // The checksum alone can miss a change (two versions may share it); the whole card cannot. A
      // card that already reads as the user typed it is no conflict (an earlier store of it that was
      // reported failed went through after all, or another station made the same change): storing
      // it again changes nothing.
      bool changed = checksum(LAS) != S.record_checksum || !(LAS == S.read_card);
      if (changed && !(LAS == S.record_copy)) return changed_elsewhere(S, entry);
      LAS = S.record_copy;
    }
  }
  switch (S.operation) {
    case kOpAdd: file().add(); break;
    case kOpChange: file().put(); break;
    case kOpDelete: file().remove(); break;
    default: rt.set_error(runtime::error::kRecordNotAvailable); break;
  }
  int code = rt.error_code();
  if (key_refused(code)) {
    S.completing = 0;
    entry.select(kFieldLastName);
    if (ACTION == kOpChange) file().release();
    hold_message(S, MSG_KEY_EXISTS.view());
    return FormNext::kCycle;
  }
  if (!runtime::trim(rt.error_text()).empty()) return write_failed(S, entry);
  ACTION = 0;
  S.completing = 0;
  return FormNext::kLeave;
}
