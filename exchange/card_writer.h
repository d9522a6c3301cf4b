// Writing cards out: a vCard 4.0 or CSV text per card, into an output buffer that is flushed to a
// stream in large blocks. The writers take a card as it is stored and never change a value; what
// they write, the readers read back to the same card.
#pragma once
#include <cstdio>
#include <string>

#include "core/address_record.h"

namespace exchange {

class CardWriter {
 public:
  virtual ~CardWriter() = default;
  virtual void start(std::string& out) = 0;  // what comes before the first card
  virtual void card(const AddressRecord& card, std::string& out) = 0;
};

// Ends the vCard content line that begins at `start` of `out`: folded so that no line is longer than
// 75 octets and no fold falls inside a UTF-8 character (every continuation line starts with a
// space), then CRLF.
void end_vcard_line(std::string& out, std::size_t start);

// vCard 4.0: UTF-8, CRLF, lines folded at 75 octets, blank fields left out.
class VcardWriter : public CardWriter {
 public:
  void start(std::string&) override {}
  void card(const AddressRecord& card, std::string& out) override;
};

// CSV: a header row of the 11 field names, CRLF, fields quoted where they must be.
class CsvWriter : public CardWriter {
 public:
  void start(std::string& out) override;
  void card(const AddressRecord& card, std::string& out) override;
};

}  // namespace exchange
