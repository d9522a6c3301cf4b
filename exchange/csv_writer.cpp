// The CSV writer.
#include "exchange/card_text.h"
#include "exchange/card_writer.h"

namespace exchange {

namespace {

void value(std::string& out, std::string_view cp437) {
  std::size_t start = out.size();
  append_card_text(out, cp437);
  bool quote = false;
  for (std::size_t i = start; i < out.size() && !quote; ++i)
    quote = out[i] == ',' || out[i] == '"' || out[i] == '\r' || out[i] == '\n';
  if (!quote) return;
  std::string text = out.substr(start);
  out.resize(start);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void CsvWriter::start(std::string& out) { out += "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n"; }

void CsvWriter::card(const AddressRecord& c, std::string& out) {
  const std::string_view fields[] = {c.LAST.trimmed(),   c.FIRST.trimmed(),  c.STREET.trimmed(), c.CITY.trimmed(),
                                     c.STATE.trimmed(),  c.ZIP.trimmed(),    c.PHONE1.trimmed(), c.PHONE2.trimmed(),
                                     c.FAX.trimmed(),    c.SECRETARY.trimmed(), c.NOTES.trimmed()};
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += ',';
    first = false;
    value(out, f);
  }
  out += "\r\n";
}

}  // namespace exchange
