// Writing cards out: a vCard or CSV text per card, with what is kept beside it (kept_text.h), into
// an output buffer that is flushed to a stream in large blocks. The writers take a card as it is
// stored and never change a value; what they write, the readers read back to the same card and the
// same kept text.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_record.h"
#include "exchange/kept_text.h"

namespace exchange {

class CardWriter {
 public:
  virtual ~CardWriter() = default;
  virtual void start(std::string& out) = 0;  // what comes before the first card
  virtual void card(const AddressRecord& card, std::string_view kept, std::string& out) = 0;
};

// vCard 4.0 (or 3.0, for the programs and phones that read no other): UTF-8, CRLF, lines folded at
// 75 octets, blank fields left out; the phones as text with TYPE=work (the first), TYPE=home (the
// second) and TYPE=fax; the kept lines standing in for fields that still hold their values, and
// after the card's own lines every property kept beside it.
class VcardWriter : public CardWriter {
 public:
  explicit VcardWriter(bool version_3 = false) : version_3_(version_3) {}
  void start(std::string&) override {}
  void card(const AddressRecord& card, std::string_view kept, std::string& out) override;

 private:
  bool version_3_;
  std::vector<KeptLine> kept_;
  std::string values_[11];  // the card's fields in UTF-8, their buffers kept from card to card
};

// CSV: a header row, CRLF, fields quoted where they must be. Kestrova's own columns are the 11 field
// names; Google's and Outlook's are their contact exports' own columns, with the e-mail addresses,
// the organisation and the rest of what is kept beside the card where they have a column for it.
enum class CsvColumns { kKestrova, kGoogle, kOutlook };

class CsvWriter : public CardWriter {
 public:
  explicit CsvWriter(CsvColumns columns = CsvColumns::kKestrova) : columns_(columns) {}
  void start(std::string& out) override;
  void card(const AddressRecord& card, std::string_view kept, std::string& out) override;

 private:
  CsvColumns columns_;
  std::vector<KeptLine> kept_;
};

}  // namespace exchange
