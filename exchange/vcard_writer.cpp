// The vCard 4.0 writer.
#include <string_view>

#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/phone_number.h"

namespace exchange {

namespace {

constexpr std::size_t kLineOctets = 75;

// Text value escapes: backslash, comma, semicolon and line breaks.
void escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
}

// Appends one content line, folded: no line longer than 75 octets, never inside a UTF-8
// character; every continuation line starts with a space.
void line(std::string& out, std::string_view text) {
  std::size_t limit = kLineOctets;
  while (text.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out.append(text.substr(0, cut));
    out += "\r\n ";
    text.remove_prefix(cut);
    limit = kLineOctets - 1;
  }
  out.append(text);
  out += "\r\n";
}

template <std::size_t N>
std::string field(const runtime::FixedString<N>& f) {
  return from_card_text(f.trimmed());
}

void phone(std::string& out, std::string& buf, const char* type, std::string_view stored) {
  if (stored.empty() || digits_of(stored).empty()) return;
  std::string uri = phone_uri(stored);
  buf = uri.empty() ? std::string("TEL;TYPE=") + type + ":" : std::string("TEL;VALUE=uri;TYPE=") + type + ":";
  if (uri.empty()) escaped(buf, from_card_text(stored));
  else buf += uri;
  line(out, buf);
}

}  // namespace

void VcardWriter::card(const AddressRecord& c, std::string& out) {
  const std::string last = field(c.LAST), first = field(c.FIRST);
  std::string buf;
  out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  buf = "FN:";
  escaped(buf, first.empty() ? last : last.empty() ? first : first + " " + last);
  line(out, buf);
  buf = "N:";
  escaped(buf, last);
  buf += ';';
  escaped(buf, first);
  buf += ";;;";
  line(out, buf);
  const std::string street = field(c.STREET), city = field(c.CITY), state = field(c.STATE), zip = field(c.ZIP);
  if (!street.empty() || !city.empty() || !state.empty() || !zip.empty()) {
    buf = "ADR:;;";
    for (const std::string* part : {&street, &city, &state, &zip}) {
      escaped(buf, *part);
      buf += ';';
    }
    line(out, buf);
  }
  phone(out, buf, "voice", c.PHONE1.trimmed());
  phone(out, buf, "voice", c.PHONE2.trimmed());
  phone(out, buf, "fax", c.FAX.trimmed());
  if (std::string s = field(c.SECRETARY); !s.empty()) {
    buf = "X-KESTROVA-SECRETARY:";
    escaped(buf, s);
    line(out, buf);
  }
  if (std::string n = field(c.NOTES); !n.empty()) {
    buf = "NOTE:";
    escaped(buf, n);
    line(out, buf);
  }
  out += "END:VCARD\r\n";
}

}  // namespace exchange
