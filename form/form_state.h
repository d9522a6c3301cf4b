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

inline constexpr uint8_t OP_ADD = 1, OP_CHANGE = 2, OP_DELETE = 3;

struct FormState {
  uint8_t OPERATION = 0;          // what the write step does: OP_ADD, OP_CHANGE, OP_DELETE
  int64_t RECORD_NUMBER = 0;      // the card's record number; 0 when adding
  AddressRecord RECORD_COPY;      // the card as the form opened it, later the user's edited card
  AddressRecord READ_CARD;        // the card as the form read it (or after the last conflict), whole
  uint16_t RECORD_CHECKSUM = 0;   // CKSUM of READ_CARD
  runtime::FixedString<30> CALLER_STATUS;
  ProcContext CALLER_CONTEXT, OWN_CONTEXT;
  std::array<char, 20> SAVED_ALIASES{};  // the alias save area: zero while it holds no copy
  uint8_t COMPLETING = 0;         // a completion pass runs
  uint8_t HOLDING_MESSAGE = 0;    // the status shows a message that survives one refresh
  uint8_t BUTTON_RAN = 0;         // a button procedure ran in this cycle
  uint8_t SAVED_ACTION = 0;       // ACTION while a button procedure runs
};
