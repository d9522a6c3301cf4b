// The write step of the update form, with the checks that keep another station's change and the
// user's typing: a card another station changed is shown again in its new version (nothing is
// written), one it removed is added anew on a change and counts as deleted on a delete, and a
// duplicate key, a full disk or a failed disk write leaves the card on the form for the user to mend
// or retry (the write's transaction is rolled back, so nothing half-written stays behind).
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

runtime::KeyedFile& file() { return LAST_FILE(); }

uint16_t checksum(const AddressRecord& card) { return CKSUM(card.bytes(), kRecordSize); }

bool card_gone(int code) { return code == runtime::error::kRecordNotFound || code == kRecordGone; }
bool key_refused(int code) { return code == runtime::error::kDuplicateKey || code == kDuplicateKeyToo; }
// Failures the user can mend outside the program and then store again, with what the title bar
// says of them; empty for any other failure.
std::string_view retry_message(int code) {
  switch (code) {
    case runtime::error::kDiskFull: return "Disk full: card not stored";
    case runtime::error::kFileReadOnly: return "File read-only: not stored";
    case runtime::error::kLockedTooLong: return "File busy: card not stored";
    case runtime::error::kDiskError: return "Disk error: card not stored";
    default: return {};
  }
}

// The card another station stored replaces the user's edits on the form; the next store compares
// with it.
FormNext CHANGED_ELSEWHERE(FormState& S, runtime::FieldEntry& entry) {
  S.COMPLETING = 0;
  entry.select(LAST_NAME_FIELD);
  file().release();
  HOLD_MESSAGE(S, MSG_CHANGED.view());
  S.RECORD_COPY = LAS;
  S.READ_CARD = LAS;
  S.RECORD_CHECKSUM = checksum(LAS);
  entry.display_all();
  return FormNext::kCycle;
}

// A write (or the read before it) failed: the card stays on the form when the user can do
// something about the cause; otherwise the program stops.
FormNext WRITE_FAILED(FormState& S, runtime::FieldEntry& entry) {
  runtime::Runtime& rt = runtime::rt();
  S.COMPLETING = 0;
  std::string text = rt.error_text();
  std::string_view retry = retry_message(rt.error_code());
  if (!retry.empty()) {
    if (ACTION == OP_CHANGE || ACTION == OP_DELETE) file().release();
    LAS = S.RECORD_COPY;
    // A delete waits at its confirmation again, where Enter deletes; a card being edited waits in
    // its first field.
    entry.select(ACTION == OP_DELETE ? CONFIRM_FIELD : LAST_NAME_FIELD);
    HOLD_MESSAGE(S, runtime::centre(retry, 30));
    return FormNext::kCycle;
  }
  WARNFS(text);
}

}  // namespace

void HOLD_MESSAGE(FormState& S, std::string_view message) {
  FORM_STATUS = message;
  S.HOLDING_MESSAGE = 1;
  runtime::rt().beep();
}

FormNext WRITE_CARD(FormState& S, runtime::FieldEntry& entry) {
  runtime::Runtime& rt = runtime::rt();
  if (ACTION == OP_CHANGE || ACTION == OP_DELETE) {
    S.RECORD_COPY = LAS;
    file().hold_next();
    file().get(S.RECORD_NUMBER);
    int code = rt.error_code();
    if (card_gone(code)) {
      file().release();
      if (S.OPERATION == OP_DELETE) {
        // Another station deleted it first: the card is gone, as the user wanted.
        ACTION = 0;
        S.COMPLETING = 0;
        return FormNext::kLeave;
      }
      S.OPERATION = OP_ADD;
      LAS = S.RECORD_COPY;
    } else if (code != 0) {
      LAS = S.RECORD_COPY;
      return WRITE_FAILED(S, entry);
    } else {
      // The checksum alone can miss a change (two versions may share it); the whole card cannot. A
      // card that already reads as the user typed it is no conflict (an earlier store of it that was
      // reported failed went through after all, or another station made the same change): storing
      // it again changes nothing.
      bool changed = checksum(LAS) != S.RECORD_CHECKSUM || !(LAS == S.READ_CARD);
      if (changed && !(LAS == S.RECORD_COPY)) return CHANGED_ELSEWHERE(S, entry);
      LAS = S.RECORD_COPY;
    }
  }
  switch (S.OPERATION) {
    case OP_ADD: file().add(); break;
    case OP_CHANGE: file().put(); break;
    case OP_DELETE: file().remove(); break;
    default: rt.set_error(runtime::error::kRecordNotAvailable); break;
  }
  int code = rt.error_code();
  if (key_refused(code)) {
    S.COMPLETING = 0;
    entry.select(LAST_NAME_FIELD);
    if (ACTION == OP_CHANGE) file().release();
    HOLD_MESSAGE(S, MSG_KEY_EXISTS.view());
    return FormNext::kCycle;
  }
  if (!runtime::trim(rt.error_text()).empty()) return WRITE_FAILED(S, entry);
  ACTION = 0;
  S.COMPLETING = 0;
  return FormNext::kLeave;
}
