// Fuzz target: the vCard and CSV readers, through the same door as an import (the format told by
// the content), and the card builder on every contact they give. Input is taken as is, or after the
// start of a vCard or a CSV header, so both readers get deep quickly. Bad input must end in BadInput
// (the import's clear message), never in a crash, a hang or another exception; every contact must
// become a card, and the export of that card with what is kept beside it must read back as one
// contact.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/card_builder.h"
#include "exchange/card_writer.h"
#include "exchange/contact_reader.h"
#include "exchange/input_lines.h"

namespace {

// The card as the export writes it, read again: one contact, never bad input.
void exported_reads_back(const exchange::BuiltCard& built) {
  std::string kept, out;
  exchange::append_kept_text(kept, built.kept);
  exchange::VcardWriter().card(built.card, kept, out);
  std::FILE* file = fmemopen(out.data(), out.size(), "r");
  if (file == nullptr) return;
  try {
    exchange::InputLines lines(file, "fuzz.export");
    auto reader = exchange::open_contacts(lines);
    exchange::Contact contact;
    if (!reader->next(contact) || reader->next(contact)) std::abort();
  } catch (const exchange::BadInput&) {
    std::abort();
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string kStarts[] = {
      "", "BEGIN:VCARD\r\nVERSION:3.0\r\n", "BEGIN:VCARD\nVERSION:2.1\n",
      "Last Name,First Name,Home Street,Home City,Home State,Home Postal Code,Home Phone,Business Fax,Notes\n",
      "Family Name;Given Name;Address 1 - City;Phone 1 - Value\r\n"};
  std::string text = kStarts[data[0] % 5];
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return 0;
  try {
    exchange::InputLines lines(file, "fuzz.input");
    auto reader = exchange::open_contacts(lines);
    exchange::Contact contact;
    int contacts = 0;
    while (reader->next(contact)) {
      exchange::BuiltCard built = exchange::build_card(contact);
      if (exchange::contact_name(contact).empty()) std::abort();
      exported_reads_back(built);
      if (++contacts > 100000) std::abort();  // more contacts than the input has lines
      contact = exchange::Contact{};
    }
  } catch (const exchange::BadInput&) {
    // The clear message an import gives for bad input.
  }
  std::fclose(file);
  return 0;
}
