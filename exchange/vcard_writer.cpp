// The vCard 4.0 writer. Each content line is appended to the output as it is, then folded in place
// in the rare case that it is longer than 75 octets.
#include <string_view>

#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/phone_number.h"

namespace exchange {

namespace {

constexpr std::size_t kLineOctets = 75;

// Appends a card field as text value: UTF-8, with backslash, comma, semicolon escaped.
void escaped(std::string& out, std::string_view cp437) {
  std::size_t start = out.size();
  append_card_text(out, cp437);
  std::size_t specials = 0;
  for (std::size_t i = start; i < out.size(); ++i)
    if (out[i] == '\\' || out[i] == ',' || out[i] == ';') ++specials;
  if (specials == 0) return;
  std::string text = out.substr(start);
  out.resize(start);
  for (char c : text) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
}


void phone(std::string& out, const char* type, std::string_view stored) {
  bool any_digit = false;
  for (char c : stored) any_digit = any_digit || (c >= '0' && c <= '9');
  if (!any_digit) return;
  std::size_t start = out.size();
  std::string uri = phone_uri(stored);
  if (uri.empty()) {
    out += "TEL;TYPE=";
    out += type;
    out += ':';
    escaped(out, stored);
  } else {
    out += "TEL;VALUE=uri;TYPE=";
    out += type;
    out += ':';
    out += uri;
  }
  end_vcard_line(out, start);
}

void text_line(std::string& out, std::string_view name, std::string_view cp437) {
  if (cp437.empty()) return;
  std::size_t start = out.size();
  out += name;
  escaped(out, cp437);
  end_vcard_line(out, start);
}

}  // namespace

void end_vcard_line(std::string& out, std::size_t start) {
  if (out.size() - start > kLineOctets) {
    std::string text = out.substr(start);
    out.resize(start);
    std::string_view rest = text;
    std::size_t limit = kLineOctets;
    while (rest.size() > limit) {
      std::size_t cut = limit;
      while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      out.append(rest.substr(0, cut));
      out += "\r\n ";
      rest.remove_prefix(cut);
      limit = kLineOctets - 1;
    }
    out.append(rest);
  }
  out += "\r\n";
}

void VcardWriter::card(const AddressRecord& c, std::string& out) {
  const std::string_view last = c.LAST.trimmed(), first = c.FIRST.trimmed();
  out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  std::size_t start = out.size();
  out += "FN:";
  escaped(out, first);
  if (!first.empty() && !last.empty()) out += ' ';
  escaped(out, last);
  end_vcard_line(out, start);
  start = out.size();
  out += "N:";
  escaped(out, last);
  out += ';';
  escaped(out, first);
  out += ";;;";
  end_vcard_line(out, start);
  const std::string_view street = c.STREET.trimmed(), city = c.CITY.trimmed(), state = c.STATE.trimmed(),
                         zip = c.ZIP.trimmed();
  if (!street.empty() || !city.empty() || !state.empty() || !zip.empty()) {
    start = out.size();
    out += "ADR:;;";
    for (std::string_view part : {street, city, state, zip}) {
      escaped(out, part);
      out += ';';
    }
    end_vcard_line(out, start);
  }
  phone(out, "voice", c.PHONE1.trimmed());
  phone(out, "voice", c.PHONE2.trimmed());
  phone(out, "fax", c.FAX.trimmed());
  text_line(out, "X-KESTROVA-SECRETARY:", c.SECRETARY.trimmed());
  text_line(out, "NOTE:", c.NOTES.trimmed());
  out += "END:VCARD\r\n";
}

}  // namespace exchange
