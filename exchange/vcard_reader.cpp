// The vCard reader: logical lines (unfolded), properties, and what each property means for a card.
#include "exchange/vcard_reader.h"

#include <algorithm>
#include <map>

#include "exchange/card_text.h"

namespace exchange {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `s` in upper case into `out`, whose buffer is reused.
void assign_upper(std::string& out, std::string_view s) {
  out.assign(s);
  for (char& c : out) c = upper(c);
}

std::string upper_ascii(std::string_view s) {
  std::string out;
  assign_upper(out, s);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view upper_b) {
  if (a.size() != upper_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper_b[i]) return false;
  return true;
}

// What a property is to a card.
enum class Kind { kBegin, kEnd, kVersion, kN, kFn, kOrg, kAdr, kTel, kNote, kSecretary, kSilent, kOther };

Kind kind_of(std::string_view upper_name) {
  struct Entry {
    std::string_view name;
    Kind kind;
  };
  static constexpr Entry kEntries[] = {
      {"BEGIN", Kind::kBegin}, {"END", Kind::kEnd}, {"VERSION", Kind::kVersion}, {"N", Kind::kN},
      {"FN", Kind::kFn}, {"ORG", Kind::kOrg}, {"ADR", Kind::kAdr}, {"TEL", Kind::kTel}, {"NOTE", Kind::kNote},
      // Where programs keep an assistant; this program's own secretary comes first.
      {"X-KESTROVA-SECRETARY", Kind::kSecretary}, {"X-ASSISTANT", Kind::kSecretary},
      {"X-EVOLUTION-ASSISTANT", Kind::kSecretary}, {"X-MS-ASSISTANT", Kind::kSecretary},
      // What describes the file rather than the person.
      {"PRODID", Kind::kSilent}, {"UID", Kind::kSilent}, {"REV", Kind::kSilent}, {"KIND", Kind::kSilent},
      {"X-ABLABEL", Kind::kSilent}, {"SOURCE", Kind::kSilent},
  };
  for (const Entry& e : kEntries)
    if (e.name == upper_name) return e.kind;
  return Kind::kOther;
}

bool is_used(Kind k) { return k != Kind::kOther && k != Kind::kSilent; }

struct Property {
  std::string name;  // upper case, without its group
  Kind kind = Kind::kOther;
  std::string value;
  std::string encoding, charset;   // upper case; empty when not given
  std::vector<std::string> types;  // upper case, the bare 2.1 ones included
  bool pref = false;               // a PREF parameter

  bool has_type(std::string_view t) const { return std::find(types.begin(), types.end(), t) != types.end(); }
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
  std::string_view head = line.substr(0, value_start(line));
  static constexpr std::string_view kQp = "QUOTED-PRINTABLE";
  if (head.size() < kQp.size()) return false;
  for (std::size_t i = 0; i + kQp.size() <= head.size(); ++i)
    if (upper(head[i]) == 'Q' && equal_ignoring_case(head.substr(i, kQp.size()), kQp)) return true;
  return false;
}

std::string property_name(std::string_view line) {
  std::string_view head = line.substr(0, std::min(value_start(line), line.find(';')));
  if (auto dot = head.find('.'); dot != std::string_view::npos) head.remove_prefix(dot + 1);
  return upper_ascii(head);
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

void add_types(Property& p, std::string_view list) {
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = list.find(',', start);
    p.types.emplace_back();
    assign_upper(p.types.back(), list.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

bool parse_property(std::string_view line, Property& p) {
  std::size_t colon = value_start(line);
  if (colon == std::string_view::npos) return false;
  std::string_view head = line.substr(0, colon);
  p.value.assign(line.substr(colon + 1));
  p.encoding.clear();
  p.charset.clear();
  p.types.clear();
  p.pref = false;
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
      assign_upper(p.name, part);
      p.kind = kind_of(p.name);
      first = false;
      continue;
    }
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      std::string bare = upper_ascii(part);
      if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT") p.encoding = bare;
      else p.types.push_back(std::move(bare));
      continue;
    }
    std::string_view name = part.substr(0, eq), value = unquote(part.substr(eq + 1));
    if (equal_ignoring_case(name, "TYPE")) add_types(p, value);
    else if (equal_ignoring_case(name, "ENCODING")) assign_upper(p.encoding, value);
    else if (equal_ignoring_case(name, "CHARSET")) assign_upper(p.charset, value);
    else if (equal_ignoring_case(name, "PREF")) p.pref = true;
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

// A text value without its escapes (\\, \, \; \n).
std::string unescape(std::string_view v) {
  if (v.find('\\') == std::string_view::npos) return std::string(v);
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

// The components of a structured value (N, ADR), split at unescaped semicolons and unescaped; the
// several values of one component (split at unescaped commas) joined by `joiner`.
void components(std::string_view v, std::size_t count, std::string_view joiner, std::vector<std::string>& out) {
  out.resize(count);
  for (std::string& component : out) component.clear();
  std::size_t n = 0;
  bool item_ended = false;
  // Text goes into the component in runs: every character up to the next one that means something.
  auto put = [&](std::string_view text) {
    while (n >= out.size()) out.emplace_back();  // more components than expected, however many semicolons came
    if (item_ended && !out[n].empty()) out[n] += joiner;
    item_ended = false;
    out[n] += text;
  };
  std::size_t i = 0;
  while (i < v.size()) {
    std::size_t special = v.find_first_of("\\;,", i);
    if (special == std::string_view::npos) special = v.size();
    if (special > i) put(v.substr(i, special - i));
    if (special == v.size()) break;
    char c = v[special];
    i = special + 1;
    if (c == '\\' && i < v.size()) {
      char e = v[i++];
      put(e == 'n' || e == 'N' ? std::string_view("\n") : std::string_view(&v[i - 1], 1));
    } else if (c == '\\') {
      put("\\");
    } else if (c == ';') {
      ++n;
      item_ended = false;
    } else {
      item_ended = true;
    }
  }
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
    std::string& line = line_;
    int at = 0;
    for (;;) {
      if (!logical(line, at)) return false;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (!equal_ignoring_case(line, "BEGIN:VCARD")) lines_.fail_at(at, "expected BEGIN:VCARD, found \"" + preview(line) + "\"");
      break;
    }
    c.clear();
    c.line = at;
    version_ = 30;
    org_.clear();
    seen_.clear();
    Property& p = property_;
    for (;;) {
      if (!logical(line, at))
        lines_.fail_at(c.line, "the card begun here has no END:VCARD (is the file cut short?)");
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (!parse_property(line, p)) lines_.fail_at(at, "not a vCard line: \"" + preview(line) + "\"");
      if (p.kind == Kind::kEnd) {
        if (!equal_ignoring_case(p.value, "VCARD")) lines_.fail_at(at, "END:" + preview(p.value) + " inside a vCard");
        break;
      }
      if (p.kind == Kind::kBegin)
        lines_.fail_at(at, "a card begins inside the card begun at line " + std::to_string(c.line));
      if (p.kind == Kind::kVersion) {
        version_ = p.value == "2.1" ? 21 : p.value == "4.0" ? 40 : 30;
        continue;
      }
      if (p.kind == Kind::kSilent) continue;
      bool used = is_used(p.kind) && p.encoding != "BASE64" && p.encoding != "B";
      if (!used) {
        if (std::find(seen_.begin(), seen_.end(), p.name) == seen_.end()) {
          seen_.push_back(p.name);
          ++ignored_[p.name];
        }
        continue;
      }
      const std::string& value = decoded(p, at);
      if (p.kind == Kind::kN) {
        components(value, 5, " ", parts_);
        const std::vector<std::string>& n = parts_;
        c.last = n[0];
        c.first = n[1];
        if (!n[2].empty()) c.first += (c.first.empty() ? "" : " ") + n[2];
        if (!n[3].empty()) c.unplaced.emplace_back("name prefix", n[3]);
        if (!n[4].empty()) c.unplaced.emplace_back("name suffix", n[4]);
      } else if (p.kind == Kind::kFn) {
        c.full_name = unescape(value);
      } else if (p.kind == Kind::kOrg) {
        components(value, 1, " ", parts_);
        org_ = parts_[0];
      } else if (p.kind == Kind::kAdr) {
        components(value, 7, ", ", parts_);
        const std::vector<std::string>& a = parts_;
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
        address.preferred = p.has_type("PREF") || p.pref;
        c.addresses.push_back(std::move(address));
      } else if (p.kind == Kind::kTel) {
        std::string number = unescape(value);
        if (!number.empty()) c.phones.push_back({number, p.has_type("FAX")});
      } else if (p.kind == Kind::kNote) {
        std::string note = unescape(value);
        if (!note.empty()) c.notes.push_back(std::move(note));
      } else {
        std::string name = unescape(value);
        if (!name.empty()) c.secretaries.push_back(std::move(name));
      }
    }
    if (c.last.empty() && c.first.empty() && c.full_name.empty()) c.last = org_;
    else if (!org_.empty()) ++ignored_["ORG"];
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

  // The value in UTF-8, after its transfer encoding and character set: the property's own value
  // when neither changes it, else the reader's decoding buffer.
  const std::string& decoded(const Property& p, int at) {
    bool qp = p.encoding == "QUOTED-PRINTABLE";
    if (qp) decoded_ = quoted_printable(p.value);
    const std::string& bytes = qp ? decoded_ : p.value;
    const std::string& charset = p.charset;
    if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO-8859-15") {
      decoded_ = latin1_to_utf8(bytes, false);
      return decoded_;
    }
    if (charset == "WINDOWS-1252" || charset == "CP1252") {
      decoded_ = latin1_to_utf8(bytes, true);
      return decoded_;
    }
    if (!charset.empty() && charset != "UTF-8" && charset != "US-ASCII" && charset != "ASCII")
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
    std::string& more = more_;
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
        if (is_used(kind_of(property_name(out)))) lines_.fail_at(at, "a property longer than 1 MiB");
        overlong = true;
      }
    }
    return true;
  }

  InputLines& lines_;
  // Buffers reused from card to card.
  std::string line_, more_, decoded_, org_;
  Property property_;
  std::vector<std::string> seen_;  // the unused properties of this card, each counted once
  std::vector<std::string> parts_;
  int version_ = 30;
  std::map<std::string, int> ignored_;
};

}  // namespace

std::unique_ptr<ContactReader> vcard_reader(InputLines& lines) { return std::make_unique<VcardReader>(lines); }

}  // namespace exchange
