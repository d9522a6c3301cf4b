// The state of one activation of the update form: what the write step does, the card's record
// number, the card as the form read it with its checksum, what the form puts back when it leaves,
// and the flags of the entry cycle. UPD_ROLO owns one FormState for the length of its run, so a form
// opened from a browse over the form never disturbs the one beneath it. It keeps no file position:
// the write step finds the card again by its record number.
#pragma once
#include <array>
#include <cstdint>

#include "core/address_record.h"
#include "core/globals.h"
#include "runtime/text.h"

inline constexpr uint8_t kOpAdd = 1, kOpChange = 2, kOpDelete = 3;

struct FormState {
  uint8_t operation = 0;          // what the write step does: kOpAdd, kOpChange, kOpDelete
  int64_t record_number = 0;      // the card's record number; 0 when adding
  AddressRecord record_copy;      // the card as the form opened it, later the user's edited card
  AddressRecord read_card;        // the card as the form read it (or after the last conflict), whole
  uint16_t record_checksum = 0;   // CKSUM of read_card
  runtime::FixedString<30> caller_status;
  ProcContext caller_context, own_context;
  std::array<char, 20> SAVED_ALIASES{};  // the alias save area: zero while it holds no copy
  uint8_t completing = 0;         // a completion pass runs
  uint8_t holding_message = 0;    // the status shows a message that survives one refresh
  uint8_t button_ran = 0;         // a button procedure ran in this cycle
  uint8_t saved_action = 0;       // ACTION while a button procedure runs
};
