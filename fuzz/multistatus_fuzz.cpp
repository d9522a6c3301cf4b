// Fuzz target: the Multi-Status reader, on what a server may answer. Input is taken as is, or after
// the start of a multistatus with a response open, so the reader gets deep quickly, and fed in two
// pieces split where the first byte says. Bad input must end in BadAnswer (the sync's clear
// message), never in a crash, a hang or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::string kStarts[] = {
      "", "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><response>",
      "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:propstat><D:prop>"};
  std::string text = kStarts[data[0] % 3];
  text.append(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t split = text.empty() ? 0 : data[1] % (text.size() + 1);
  std::size_t responses = 0;
  try {
    cardsync::MultistatusParser parser([&responses](const cardsync::DavResponse& r) {
      ++responses;
      (void)r.text_of(cardsync::kGetEtag);
      for (const cardsync::DavProperty& p : r.found) (void)p.holds(cardsync::kAddressbook);
    });
    parser.feed(std::string_view(text).substr(0, split));
    parser.feed(std::string_view(text).substr(split));
    parser.finish();
    (void)parser.sync_token();
  } catch (const cardsync::BadAnswer&) {
  }
  return 0;
}
