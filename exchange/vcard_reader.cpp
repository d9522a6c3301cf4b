// The vCard reader: logical lines (unfolded), properties, and what each property means for a card.
// A property it cannot read (a byte its character set does not have, a set nobody knows, a line
// without a value) is skipped with a notice and the card goes on; only a broken structure (a card
// that never ends, one inside another, text outside any card) stops the file.
#include "exchange/vcard_reader.h"

#include <algorithm>
#include <cctype>

#include "exchange/card_text.h"
#include "exchange/charset.h"

namespace exchange {

namespace {

// The largest picture (or other value in base64) kept beside a card; a larger one is dropped.
constexpr std::size_t kLargestKept = 64 * 1024;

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
enum class Kind { kBegin, kEnd, kVersion, kN, kFn, kOrg, kAdr, kTel, kNote, kSecretary, kProducer, kOther };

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
      // The program that wrote the file: the export names no other.
      {"PRODID", Kind::kProducer},
  };
  for (const Entry& e : kEntries)
    if (e.name == upper_name) return e.kind;
  return Kind::kOther;
}

struct Property {
  std::string group;  // as written, with its dot ("item1."), or empty
  std::string name;   // upper case, without its group
  Kind kind = Kind::kOther;
  std::string head;   // the name and the parameters as written, less the encoding and character set
  std::string value;
  std::string encoding, charset;   // upper case; empty when not given
  std::vector<std::string> types;  // upper case, the bare 2.1 ones included
  bool pref = false;               // a PREF parameter

  bool has_type(std::string_view t) const { return std::find(types.begin(), types.end(), t) != types.end(); }
  bool base64() const { return encoding == "BASE64" || encoding == "B"; }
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

// Whether a physical line begins a property: a name (with a group) and then ';' or ':'.
bool begins_property(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' || line[i] == '.' ||
                             line[i] == '_'))
    ++i;
  return i > 0 && i < line.size() && (line[i] == ':' || line[i] == ';');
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
  p.group.clear();
  p.head.clear();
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
      if (auto dot = part.find('.'); dot != std::string_view::npos) {
        p.group.assign(part.substr(0, dot + 1));
        part.remove_prefix(dot + 1);
      }
      p.head.assign(part);
      assign_upper(p.name, part);
      p.kind = kind_of(p.name);
      first = false;
      continue;
    }
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    bool kept = true;
    if (eq == std::string_view::npos) {
      std::string bare = upper_ascii(part);
      if (bare == "QUOTED-PRINTABLE" || bare == "8BIT" || bare == "7BIT") {
        p.encoding = bare;
        kept = false;
      } else if (bare == "BASE64") {
        p.encoding = bare;
      } else {
        p.types.push_back(std::move(bare));
      }
    } else {
      std::string_view name = part.substr(0, eq), value = unquote(part.substr(eq + 1));
      if (equal_ignoring_case(name, "TYPE")) {
        add_types(p, value);
      } else if (equal_ignoring_case(name, "ENCODING")) {
        assign_upper(p.encoding, value);
        kept = p.base64();
      } else if (equal_ignoring_case(name, "CHARSET")) {
        assign_upper(p.charset, value);
        kept = false;
      } else if (equal_ignoring_case(name, "PREF")) {
        p.pref = true;
      }
    }
    if (kept) {
      p.head += ';';
      p.head.append(part);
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
    std::size_t special = i;
    while (special < v.size() && v[special] != '\\' && v[special] != ';' && v[special] != ',') ++special;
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

// Whether `v` ends in a backslash that escapes nothing within it (an odd run of them).
bool ends_in_lone_backslash(std::string_view v) {
  std::size_t run = 0;
  while (run < v.size() && v[v.size() - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

// A value's text as vCard 4.0 writes it: a line break that quoted-printable carried becomes "\n".
void escape_line_breaks(std::string& v) {
  if (v.find_first_of("\r\n") == std::string::npos) return;
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;
    if (v[i] == '\r' || v[i] == '\n') out += "\\n";
    else out += v[i];
  }
  v.swap(out);
}

// Whether a logical line may be BEGIN, END or VERSION, which the reading itself must see: the
// property's name (after a group) begins with B, E or V. A line with a quote before its name ends
// is looked at whole.
bool may_be_structure(std::string_view line) {
  std::size_t name = 0, i = 0;
  for (; i < line.size() && line[i] != ';' && line[i] != ':'; ++i) {
    if (line[i] == '"') return true;
    if (line[i] == '.' && name == 0) name = i + 1;
  }
  if (i == line.size() || name >= i) return false;
  const char c = upper(line[name]);
  return c == 'B' || c == 'E' || c == 'V';
}

// Makes a contact of a card's logical lines: what each property means for the card. It reads
// nothing, and each thread has its own, for its buffers.
class CardMaker {
 public:
  void make(const ContactSource& s, Contact& c) {
    c.clear();
    c.line = s.line;
    converted_ = s.converted;
    bool has_org = false;
    Property& p = property_;
    for (std::size_t i = 0; i < s.count; ++i) {
      const ContactSource::Line& line = s.lines[i];
      const int at = line.at;
      if (!parse_property(line.text, p)) {
        c.notices.push_back({at, "(line)", "not a vCard line, skipped", line.text});
        continue;
      }
      if (p.kind == Kind::kProducer) continue;
      if (line.overlong) {
        c.notices.push_back({at, p.name, "too large to keep (over 1 MiB), dropped", ""});
        continue;
      }
      if (!decode(p, at, c)) continue;
      ContentLine content;
      content.reserve(p.group.size() + p.head.size() + 1 + value_.size());
      content.append(p.group).append(p.head).append(1, ':').append(value_);
      if (p.base64()) {
        if (content.size() > kLargestKept) {
          c.notices.push_back({at, p.name,
                               "too large to keep (" + std::to_string(content.size() / 1024) + " KiB), dropped", ""});
          continue;
        }
        c.other.push_back(std::move(content));
        c.other_names.push_back(p.name);
        continue;
      }
      place(p, std::move(content), c, has_org);
    }
  }

 private:
  // The value in UTF-8 into value_, after its transfer encoding and character set; false, with a
  // notice, when it cannot be read.
  bool decode(const Property& p, int at, Contact& c) {
    if (p.base64()) {
      value_.clear();
      for (char ch : p.value)
        if (ch != ' ' && ch != '\t') value_ += ch;
      return true;
    }
    const bool qp = p.encoding == "QUOTED-PRINTABLE";
    const std::string bytes = qp ? quoted_printable(p.value) : p.value;
    // Text the whole file was converted from is UTF-8 already; only what quoted-printable hid is not.
    const bool in_charset = !p.charset.empty() && !is_utf8_name(p.charset) && (qp || !converted_);
    if (in_charset) {
      switch (to_utf8(bytes, p.charset, value_)) {
        case Converted::kDone: break;
        case Converted::kUnknownCharset:
          c.notices.push_back({at, p.name, "character set " + p.charset + " is not known, skipped", p.value});
          return false;
        case Converted::kBadBytes:
          c.notices.push_back({at, p.name, "not text in character set " + p.charset + ", skipped", p.value});
          return false;
      }
    } else {
      if (!valid_utf8(bytes)) {
        c.notices.push_back({at, p.name, "not UTF-8 text, skipped", p.value});
        return false;
      }
      value_ = bytes;
    }
    if (qp) escape_line_breaks(value_);
    return true;
  }

  // What the property is to the contact.
  void place(const Property& p, ContentLine content, Contact& c, bool& has_org) {
    const std::string& value = value_;
    switch (p.kind) {
      case Kind::kN:
        if (!c.name_line.empty()) break;
        components(value, 5, " ", parts_);
        c.last = trimmed(parts_[0]);
        c.first = trimmed(parts_[1]);
        // Middle names go on the card after the first name; a prefix or suffix stays in N alone.
        if (std::string middle = trimmed(parts_[2]); !middle.empty()) c.first += (c.first.empty() ? "" : " ") + middle;
        c.name_line = std::move(content);
        return;
      case Kind::kFn:
        if (!c.full_name_line.empty()) break;
        c.full_name = trimmed(unescape(value));
        c.full_name_line = std::move(content);
        return;
      case Kind::kOrg:
        if (!has_org) {
          components(value, 1, " ", parts_);
          c.organisation = trimmed(parts_[0]);
          has_org = true;
        }
        break;
      case Kind::kAdr: {
        components(value, 7, ", ", parts_);
        const std::vector<std::string>& a = parts_;
        ContactAddress address;
        address.street = trimmed(a[2]);
        for (const std::string* extra : {&a[1], &a[0]}) {
          std::string e = trimmed(*extra);
          if (e.empty()) continue;
          if (!address.street.empty()) address.street += ", ";
          address.street += e;
        }
        address.city = trimmed(a[3]);
        address.region = trimmed(a[4]);
        address.postal_code = trimmed(a[5]);
        address.country = trimmed(a[6]);
        address.preferred = p.has_type("PREF") || p.pref;
        address.line = std::move(content);
        if (address.empty()) break;
        c.addresses.push_back(std::move(address));
        return;
      }
      case Kind::kTel: {
        std::string number = trimmed(unescape(value));
        if (number.empty()) break;
        PhoneKind kind = p.has_type("FAX") ? PhoneKind::kFax
                         : p.has_type("WORK") ? PhoneKind::kWork
                         : p.has_type("HOME") ? PhoneKind::kHome
                                              : PhoneKind::kOther;
        c.phones.push_back({std::move(number), kind, std::move(content)});
        return;
      }
      case Kind::kNote:
      case Kind::kSecretary: {
        std::string text = trimmed(unescape(value));
        if (text.empty()) break;
        (p.kind == Kind::kNote ? c.notes : c.secretaries).push_back({std::move(text), std::move(content)});
        return;
      }
      default: break;
    }
    c.other.push_back(std::move(content));
    c.other_names.push_back(p.name);
  }

  static std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
  }

  // Buffers reused from card to card.
  std::string value_;
  Property property_;
  std::vector<std::string> parts_;
  bool converted_ = false;
};

class VcardReader : public ContactReader {
 public:
  explicit VcardReader(InputLines& lines) : lines_(lines) {}

  const char* format() const override { return "vCard"; }

  // A card's logical lines, less BEGIN, END, VERSION and blank lines; its structure is checked here.
  bool take(ContactSource& s) override {
    std::string& line = line_;
    int at = 0;
    for (;;) {
      if (!logical(line, at)) return false;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (!equal_ignoring_case(line, "BEGIN:VCARD")) lines_.fail_at(at, "expected BEGIN:VCARD, found \"" + preview(line) + "\"");
      break;
    }
    s.line = at;
    s.count = 0;
    version_ = 30;
    Property& p = property_;
    for (;;) {
      if (s.count == s.lines.size()) s.lines.emplace_back();
      ContactSource::Line& l = s.lines[s.count];
      if (!logical(l.text, at)) lines_.fail_at(s.line, "the card begun here has no END:VCARD (is the file cut short?)");
      if (l.text.find_first_not_of(" \t") == std::string::npos) continue;
      l.at = at;
      l.overlong = overlong_;
      if (may_be_structure(l.text) && parse_property(l.text, p)) {
        if (p.kind == Kind::kEnd) {
          if (!equal_ignoring_case(p.value, "VCARD")) lines_.fail_at(at, "END:" + preview(p.value) + " inside a vCard");
          break;
        }
        if (p.kind == Kind::kBegin)
          lines_.fail_at(at, "a card begins inside the card begun at line " + std::to_string(s.line));
        if (p.kind == Kind::kVersion) {
          version_ = p.value == "2.1" ? 21 : p.value == "4.0" ? 40 : 30;
          continue;
        }
      }
      ++s.count;
    }
    // Known only now, after the first block of the file was read.
    s.converted = lines_.converted();
    return true;
  }

  void make(ContactSource& s, Contact& c) const override {
    thread_local CardMaker maker;
    maker.make(s, c);
  }

 private:
  static std::string preview(std::string_view s) {
    std::string out(s.substr(0, 40));
    for (char& ch : out)
      if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    if (!valid_utf8(out)) return "(not text)";
    return out + (s.size() > 40 ? "..." : "");
  }

  // One logical line: continuation lines (starting with a space or tab), quoted-printable soft line
  // breaks and lines continued by a backslash at their end joined to it. `at` is the line it begins on.
  bool logical(std::string& out, int& at) {
    if (!lines_.next(out)) return false;
    at = lines_.line_number();
    bool qp = is_quoted_printable(out);
    overlong_ = false;
    bool soft_break = qp && !out.empty() && out.back() == '=';
    std::string& more = more_;
    for (;;) {
      if (!lines_.next(more)) break;
      bool folded = !more.empty() && (more[0] == ' ' || more[0] == '\t');
      // A backslash at the end escapes the line break: the value goes on in the next line.
      bool escaped_break = !qp && !soft_break && !folded && ends_in_lone_backslash(out) && !more.empty() &&
                           !begins_property(more);
      if (!soft_break && !folded && !escaped_break) {
        lines_.push_back(std::move(more));
        break;
      }
      bool joined_soft = soft_break;
      soft_break = qp && !more.empty() && more.back() == '=';
      if (overlong_) continue;
      if (joined_soft) {
        out.pop_back();
        out += more;
      } else if (escaped_break) {
        out += 'n';
        out += more;
      } else {
        out.append(more, version_ == 21 ? 0 : 1, std::string::npos);
      }
      if (out.size() > kMaxLine) {
        // A photo or sound may be large; it is skipped. A value the card would take is not that long.
        Kind kind = kind_of(property_name(out));
        if (kind != Kind::kOther && kind != Kind::kProducer) lines_.fail_at(at, "a property longer than 1 MiB");
        overlong_ = true;
      }
    }
    return true;
  }

  InputLines& lines_;
  // Buffers reused from card to card.
  std::string line_, more_;
  Property property_;
  int version_ = 30;
  bool overlong_ = false;  // the logical line last read was too long to keep
};

}  // namespace

std::unique_ptr<ContactReader> vcard_reader(InputLines& lines) { return std::make_unique<VcardReader>(lines); }

}  // namespace exchange
