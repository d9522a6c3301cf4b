// The vCard reader: logical lines (unfolded), properties, and what each property means for a card.
#include "exchange/vcard_reader.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "exchange/card_text.h"

namespace exchange {

namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Property {
  std::string name;  // upper case, without its group
  std::vector<std::pair<std::string, std::string>> params;  // upper-case names; a bare 2.1 value has name ""
  std::string value;

  // Every value of a parameter, split at commas, in upper case (bare 2.1 values count as TYPE).
  std::vector<std::string> values_of(const std::string& param) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : params) {
      if (n != param && !(param == "TYPE" && n.empty())) continue;
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = v.find(',', start);
        out.push_back(upper_ascii(v.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    return out;
  }
  bool has(const std::string& param, const std::string& wanted) const {
    std::vector<std::string> vs = values_of(param);
    return std::find(vs.begin(), vs.end(), wanted) != vs.end();
  }
};

// The name and parameter part of a line ends at the first colon outside double quotes.
std::size_t value_start(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

bool is_quoted_printable(std::string_view line) {
  std::size_t colon = value_start(line);
  std::string head = upper_ascii(line.substr(0, colon));
  return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

std::string property_name(std::string_view line) {
  std::string_view head = line.substr(0, std::min(value_start(line), line.find(';')));
  if (auto dot = head.find('.'); dot != std::string_view::npos) head.remove_prefix(dot + 1);
  return upper_ascii(head);
}

std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

bool parse_property(std::string_view line, Property& p) {
  std::size_t colon = value_start(line);
  if (colon == std::string_view::npos) return false;
  std::string_view head = line.substr(0, colon);
  p.value = std::string(line.substr(colon + 1));
  p.params.clear();
  bool quoted = false;
  std::size_t start = 0;
  bool first = true;
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i < head.size() && (head[i] != ';' || quoted)) continue;
    std::string_view part = head.substr(start, i - start);
    start = i + 1;
    if (first) {
      if (auto dot = part.find('.'); dot != std::string_view::npos) part.remove_prefix(dot + 1);
      p.name = upper_ascii(part);
      first = false;
      continue;
    }
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      std::string bare = upper_ascii(part);
      bool encoding = bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT";
      p.params.emplace_back(encoding ? "ENCODING" : "", bare);
    } else {
      p.params.emplace_back(upper_ascii(part.substr(0, eq)), unquote(part.substr(eq + 1)));
    }
  }
  return !p.name.empty();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string quoted_printable(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    int hi = -1, lo = -1;
    if (v[i] == '=' && i + 2 < v.size()) {
      hi = hex_digit(v[i + 1]);
      lo = hex_digit(v[i + 2]);
    }
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Splits a value at unescaped `separator`s, keeping escapes for the next step.
std::vector<std::string> split_unescaped(std::string_view v, char separator) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      out.back() += v[i];
      out.back() += v[++i];
    } else if (v[i] == separator) {
      out.emplace_back();
    } else {
      out.back() += v[i];
    }
  }
  return out;
}

std::string unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 'n' || c == 'N' ? '\n' : c;
  }
  return out;
}

// The components of a structured value (N, ADR); the several values of one component joined.
std::vector<std::string> components(std::string_view v, std::size_t count, const char* joiner) {
  std::vector<std::string> parts = split_unescaped(v, ';');
  parts.resize(std::max(parts.size(), count));
  std::vector<std::string> out;
  for (const std::string& part : parts) {
    std::string joined;
    for (const std::string& item : split_unescaped(part, ',')) {
      std::string text = unescape(item);
      if (text.empty()) continue;
      if (!joined.empty()) joined += joiner;
      joined += text;
    }
    out.push_back(std::move(joined));
  }
  return out;
}

bool is_silent(const std::string& name) {
  // What describes the file rather than the person.
  return name == "VERSION" || name == "PRODID" || name == "UID" || name == "REV" || name == "KIND" ||
         name == "X-ABLABEL" || name == "SOURCE";
}

bool is_secretary(const std::string& name) {
  return name == "X-KESTROVA-SECRETARY" || name == "X-ASSISTANT" || name == "X-EVOLUTION-ASSISTANT" ||
         name == "X-MS-ASSISTANT";
}

bool is_used(const std::string& name) {
  return name == "N" || name == "FN" || name == "ADR" || name == "TEL" || name == "NOTE" || name == "ORG" ||
         is_secretary(name);
}

class VcardReader : public ContactReader {
 public:
  explicit VcardReader(InputLines& lines) : lines_(lines) {}

  const char* format() const override { return "vCard"; }

  std::vector<std::string> ignored() const override {
    std::vector<std::string> out;
    for (const auto& [name, count] : ignored_)
      out.push_back(name + " (" + std::to_string(count) + (count == 1 ? " card)" : " cards)"));
    return out;
  }

  bool next(Contact& c) override {
    std::string line;
    int at = 0;
    for (;;) {
      if (!logical(line, at)) return false;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (upper_ascii(line) != "BEGIN:VCARD") lines_.fail_at(at, "expected BEGIN:VCARD, found \"" + preview(line) + "\"");
      break;
    }
    c = Contact{};
    c.line = at;
    version_ = 30;
    std::string org;
    std::vector<std::string> seen;
    for (;;) {
      if (!logical(line, at))
        lines_.fail_at(c.line, "the card begun here has no END:VCARD (is the file cut short?)");
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      Property p;
      if (!parse_property(line, p)) lines_.fail_at(at, "not a vCard line: \"" + preview(line) + "\"");
      if (p.name == "END") {
        if (upper_ascii(p.value) != "VCARD") lines_.fail_at(at, "END:" + preview(p.value) + " inside a vCard");
        break;
      }
      if (p.name == "BEGIN") lines_.fail_at(at, "a card begins inside the card begun at line " + std::to_string(c.line));
      if (p.name == "VERSION") {
        version_ = p.value == "2.1" ? 21 : p.value == "4.0" ? 40 : 30;
        continue;
      }
      if (is_silent(p.name)) continue;
      bool used = is_used(p.name) && !p.has("ENCODING", "BASE64") && !p.has("ENCODING", "B");
      if (!used) {
        if (std::find(seen.begin(), seen.end(), p.name) == seen.end()) {
          seen.push_back(p.name);
          ++ignored_[p.name];
        }
        continue;
      }
      std::string value = decoded(p, at);
      if (p.name == "N") {
        std::vector<std::string> n = components(value, 5, " ");
        c.last = n[0];
        c.first = n[1];
        if (!n[2].empty()) c.first += (c.first.empty() ? "" : " ") + n[2];
        if (!n[3].empty()) c.unplaced.emplace_back("name prefix", n[3]);
        if (!n[4].empty()) c.unplaced.emplace_back("name suffix", n[4]);
      } else if (p.name == "FN") {
        c.full_name = unescape(value);
      } else if (p.name == "ORG") {
        org = components(value, 1, " ")[0];
      } else if (p.name == "ADR") {
        std::vector<std::string> a = components(value, 7, ", ");
        ContactAddress address;
        address.street = a[2];
        for (const std::string* extra : {&a[1], &a[0]}) {
          if (extra->empty()) continue;
          if (!address.street.empty()) address.street += ", ";
          address.street += *extra;
        }
        address.city = a[3];
        address.region = a[4];
        address.postal_code = a[5];
        address.country = a[6];
        address.preferred = p.has("TYPE", "PREF") || !p.values_of("PREF").empty();
        c.addresses.push_back(std::move(address));
      } else if (p.name == "TEL") {
        std::string number = unescape(value);
        if (!number.empty()) c.phones.push_back({number, p.has("TYPE", "FAX")});
      } else if (p.name == "NOTE") {
        std::string note = unescape(value);
        if (!note.empty()) c.notes.push_back(std::move(note));
      } else {
        std::string name = unescape(value);
        if (!name.empty()) c.secretaries.push_back(std::move(name));
      }
    }
    if (c.last.empty() && c.first.empty() && c.full_name.empty()) c.last = org;
    else if (!org.empty()) ++ignored_["ORG"];
    return true;
  }

 private:
  static std::string preview(std::string_view s) {
    std::string out(s.substr(0, 40));
    for (char& ch : out)
      if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    if (!valid_utf8(out)) return "(not text)";
    return out + (s.size() > 40 ? "..." : "");
  }

  // The value in UTF-8, after its transfer encoding and character set.
  std::string decoded(const Property& p, int at) const {
    std::string bytes = p.has("ENCODING", "QUOTED-PRINTABLE") ? quoted_printable(p.value) : p.value;
    std::vector<std::string> charsets = p.values_of("CHARSET");
    std::string charset = charsets.empty() ? "UTF-8" : charsets.front();
    if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO-8859-15")
      return latin1_to_utf8(bytes, false);
    if (charset == "WINDOWS-1252" || charset == "CP1252") return latin1_to_utf8(bytes, true);
    if (charset != "UTF-8" && charset != "US-ASCII" && charset != "ASCII")
      lines_.fail_at(at, "character set " + charset + " is not known");
    if (!valid_utf8(bytes)) lines_.fail_at(at, p.name + " is not UTF-8 text");
    return bytes;
  }

  // One logical line: continuation lines (starting with a space or tab) and quoted-printable soft
  // line breaks joined to it. `at` is the line it begins on.
  bool logical(std::string& out, int& at) {
    if (!lines_.next(out)) return false;
    at = lines_.line_number();
    bool qp = is_quoted_printable(out);
    bool overlong = false;
    bool soft_break = qp && !out.empty() && out.back() == '=';
    std::string more;
    for (;;) {
      if (!lines_.next(more)) break;
      bool folded = !more.empty() && (more[0] == ' ' || more[0] == '\t');
      if (!soft_break && !folded) {
        lines_.push_back(std::move(more));
        break;
      }
      bool joined_soft = soft_break;
      soft_break = qp && !more.empty() && more.back() == '=';
      if (overlong) continue;
      if (joined_soft) {
        out.pop_back();
        out += more;
      } else {
        out.append(more, version_ == 21 ? 0 : 1, std::string::npos);
      }
      if (out.size() > kMaxLine) {
        // A photo or sound may be large; it is skipped. A value the card would take is not that long.
        if (is_used(property_name(out))) lines_.fail_at(at, "a property longer than 1 MiB");
        overlong = true;
      }
    }
    return true;
  }

  InputLines& lines_;
  int version_ = 30;
  std::map<std::string, int> ignored_;
};

}  // namespace

std::unique_ptr<ContactReader> vcard_reader(InputLines& lines) { return std::make_unique<VcardReader>(lines); }

}  // namespace exchange
