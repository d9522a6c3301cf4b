// The table of state and province names.
#include "exchange/region_codes.h"

#include <string>

namespace exchange {

namespace {

struct Region {
  std::string_view name;  // lower case
  std::string_view code;
};

// A name must be spelled here just as lowered() leaves it, or it never matches. Spellings with and
// without accents need entries of their own ("quebec" and "québec"), since nothing turns "é" into
// "e".
constexpr Region kRegions[] = {
    {"alabama", "AL"}, {"alaska", "AK"}, {"arizona", "AZ"}, {"arkansas", "AR"}, {"california", "CA"},
    {"colorado", "CO"}, {"connecticut", "CT"}, {"delaware", "DE"}, {"district of columbia", "DC"},
    {"washington dc", "DC"}, {"washington d.c.", "DC"}, {"florida", "FL"}, {"georgia", "GA"}, {"hawaii", "HI"},
    {"idaho", "ID"}, {"illinois", "IL"}, {"indiana", "IN"}, {"iowa", "IA"}, {"kansas", "KS"}, {"kentucky", "KY"},
    {"louisiana", "LA"}, {"maine", "ME"}, {"maryland", "MD"}, {"massachusetts", "MA"}, {"michigan", "MI"},
    {"minnesota", "MN"}, {"mississippi", "MS"}, {"missouri", "MO"}, {"montana", "MT"}, {"nebraska", "NE"},
    {"nevada", "NV"}, {"new hampshire", "NH"}, {"new jersey", "NJ"}, {"new mexico", "NM"}, {"new york", "NY"},
    {"north carolina", "NC"}, {"north dakota", "ND"}, {"ohio", "OH"}, {"oklahoma", "OK"}, {"oregon", "OR"},
    {"pennsylvania", "PA"}, {"rhode island", "RI"}, {"south carolina", "SC"}, {"south dakota", "SD"},
    {"tennessee", "TN"}, {"texas", "TX"}, {"utah", "UT"}, {"vermont", "VT"}, {"virginia", "VA"},
    {"washington", "WA"}, {"west virginia", "WV"}, {"wisconsin", "WI"}, {"wyoming", "WY"},
    {"american samoa", "AS"}, {"guam", "GU"}, {"northern mariana islands", "MP"}, {"puerto rico", "PR"},
    {"u.s. virgin islands", "VI"}, {"us virgin islands", "VI"}, {"virgin islands", "VI"},
    // Canada, in English and in French.
    {"alberta", "AB"}, {"british columbia", "BC"}, {"colombie-britannique", "BC"}, {"manitoba", "MB"},
    {"new brunswick", "NB"}, {"nouveau-brunswick", "NB"}, {"newfoundland and labrador", "NL"},
    {"terre-neuve-et-labrador", "NL"}, {"newfoundland", "NL"}, {"nova scotia", "NS"}, {"nouvelle-écosse", "NS"},
    {"ontario", "ON"}, {"prince edward island", "PE"}, {"île-du-prince-édouard", "PE"}, {"quebec", "QC"},
    {"québec", "QC"}, {"saskatchewan", "SK"}, {"northwest territories", "NT"},
    {"territoires du nord-ouest", "NT"}, {"nunavut", "NU"}, {"yukon", "YT"},
};

// ASCII letters in lower case, "É" as "é" and "Î" as "î" (the capitals the French names have).
std::string lowered(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
    // In UTF-8 the capitals "À" to "Þ" are 0xC3 and a second byte from 0x80 to 0x9E, with their
    // small letters 0x20 higher: "É" is C3 89 and becomes C3 A9. A 0xC3 that ends the text is
    // copied alone, so nothing past the end is read.
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      out += static_cast<char>(next >= 0x80 && next <= 0x9E ? next + 0x20 : next);
      // The second byte is written already, so the loop must step over it or it would come out
      // twice.
      ++i;
    }
  }
  return out;
}

}  // namespace

// The whole name is compared, so "washington dc" is never taken for "washington", and a name with
// blanks around it, or a code such as "NY", finds nothing. The view returned points to the table's
// literals, not to `name` or `key`, so it stays valid after both are gone.
std::string_view region_code(std::string_view name) {
  const std::string key = lowered(name);
  for (const Region& r : kRegions)
    if (r.name == key) return r.code;
  return {};
}

}  // namespace exchange
