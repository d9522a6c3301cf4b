// Reading and writing back. To know which line of the base vCard gave which field of the card, each
// line is read alone, as a card of one property, by the same reader and builder: the line that gives
// the card's value for a field is that field's line. The lines written anew come from the writer,
// given a card of just the changed fields.
#include "sync/card_vcard.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "exchange/card_builder.h"
#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "exchange/contact_reader.h"
#include "exchange/input_lines.h"
#include "exchange/vcard_reader.h"

namespace cardsync {

namespace {

// The groups of card fields that one vCard property fills.
enum class Group { kName, kAddress, kPhone1, kPhone2, kFax, kSecretary, kNotes };
constexpr Group kGroups[] = {Group::kName, Group::kPhone1, Group::kPhone2, Group::kFax,
                             Group::kAddress, Group::kSecretary, Group::kNotes};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Where the value of a content line begins: after the first colon outside double quotes.
std::size_t value_start(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// The property's name, upper case, without its group ("item1.TEL;TYPE=cell:..." is "TEL").
std::string name_of(std::string_view line) {
  std::string_view head = line.substr(0, std::min(value_start(line), line.find(';')));
  if (auto dot = head.find('.'); dot != std::string_view::npos) head.remove_prefix(dot + 1);
  return upper(head);
}

bool same(const AddressRecord& a, const AddressRecord& b, Group g) {
  switch (g) {
    case Group::kName: return a.LAST == b.LAST && a.FIRST == b.FIRST;
    case Group::kAddress: return a.STREET == b.STREET && a.CITY == b.CITY && a.STATE == b.STATE && a.ZIP == b.ZIP;
    case Group::kPhone1: return a.PHONE1 == b.PHONE1;
    case Group::kPhone2: return a.PHONE2 == b.PHONE2;
    case Group::kFax: return a.FAX == b.FAX;
    case Group::kSecretary: return a.SECRETARY == b.SECRETARY;
    case Group::kNotes: return a.NOTES == b.NOTES;
  }
  return true;
}

// A card holding only the fields of group `g` of `from`.
AddressRecord only(const AddressRecord& from, Group g) {
  AddressRecord c;
  switch (g) {
    case Group::kName:
      c.LAST = from.LAST;
      c.FIRST = from.FIRST;
      break;
    case Group::kAddress:
      c.STREET = from.STREET;
      c.CITY = from.CITY;
      c.STATE = from.STATE;
      c.ZIP = from.ZIP;
      break;
    case Group::kPhone1: c.PHONE1 = from.PHONE1; break;
    case Group::kPhone2: c.PHONE1 = from.PHONE2; break;  // written as the one phone of the card
    case Group::kFax: c.FAX = from.FAX; break;
    case Group::kSecretary: c.SECRETARY = from.SECRETARY; break;
    case Group::kNotes: c.NOTES = from.NOTES; break;
  }
  return c;
}

bool blank(const AddressRecord& c, Group g) {
  return same(c, AddressRecord{}, g);
}

AddressRecord read_card(const std::string& text, const std::string& name) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) throw exchange::BadInput(name, 0, "cannot be read");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(in, std::fclose);
  exchange::InputLines lines(in, name);
  std::unique_ptr<exchange::ContactReader> reader = exchange::vcard_reader(lines);
  exchange::Contact contact;
  if (!reader->next(contact)) throw exchange::BadInput(name, 0, "holds no vCard");
  return exchange::build_card(contact).card;
}

// The writer's content lines of `card`, without BEGIN, VERSION and END; without FN and N unless
// `with_name`.
std::vector<std::string> writer_lines(const AddressRecord& card, bool with_name) {
  std::string text;
  exchange::VcardWriter().card(card, text);
  std::vector<std::string> out;
  for (std::string& line : content_lines(text)) {
    const std::string n = name_of(line);
    if (n == "BEGIN" || n == "END" || n == "VERSION" || ((n == "FN" || n == "N") && !with_name)) continue;
    out.push_back(std::move(line));
  }
  return out;
}

// The components of a structured value at its unescaped semicolons, escapes kept.
std::vector<std::string> components(std::string_view value) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      out.emplace_back();
    } else {
      out.back() += value[i];
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ";" : "") + parts[i];
  return out;
}

class Merge {
 public:
  Merge(const std::string& base, const AddressRecord& card) : card_(card) {
    base_card_ = read_card(base, "the kept vCard");
    for (std::string& line : content_lines(base)) {
      const std::string n = name_of(line);
      if (n == "BEGIN" || n == "END") continue;
      if (n == "VERSION") version_ = line.substr(value_start(line) + 1);
      lines_.push_back({std::move(line), n, {}});
    }
    for (Line& l : lines_) {
      if (l.name == "VERSION" || l.name == "UID") continue;
      try {
        l.gives = read_card("BEGIN:VCARD\r\nVERSION:" + version_ + "\r\n" + l.text + "\r\nEND:VCARD\r\n", "a line");
      } catch (const exchange::BadInput&) {
        l.gives.reset();
      }
    }
  }

  void write_back(Group g) {
    if (same(card_, base_card_, g)) return;
    if (g == Group::kName) return write_name();
    const std::optional<std::size_t> at = line_of(g);
    const std::vector<std::string> ours = blank(card_, g) ? std::vector<std::string>{} : writer_lines(only(card_, g), false);
    if (!at) {
      for (const std::string& l : ours) added_.push_back(l);
      return;
    }
    Line& l = lines_[*at];
    if (ours.empty()) {
      l.removed = true;
      return;
    }
    const std::string& mine = ours.front();
    const std::size_t head = value_start(l.text);
    std::string value = mine.substr(value_start(mine) + 1);
    if (g == Group::kAddress) {
      std::vector<std::string> theirs = components(std::string_view(l.text).substr(head + 1));
      const std::vector<std::string> parts = components(value);
      theirs.resize(std::max<std::size_t>(theirs.size(), 7));
      if (card_.STREET != base_card_.STREET) {
        theirs[0].clear();
        theirs[1].clear();
        theirs[2] = parts[2];
      }
      if (card_.CITY != base_card_.CITY) theirs[3] = parts[3];
      if (card_.STATE != base_card_.STATE) theirs[4] = parts[4];
      if (card_.ZIP != base_card_.ZIP) theirs[5] = parts[5];
      value = joined(theirs);
    } else if ((g == Group::kPhone1 || g == Group::kPhone2 || g == Group::kFax) &&
               upper(std::string_view(l.text).substr(head + 1, 4)) != "TEL:") {
      // A phone the server wrote as text stays text, with its own parameters.
      value = exchange::from_card_text(g == Group::kPhone1 ? card_.PHONE1.trimmed()
                                       : g == Group::kPhone2 ? card_.PHONE2.trimmed()
                                                             : card_.FAX.trimmed());
    }
    l.text = l.text.substr(0, head + 1) + value;
  }

  void set_uid(const std::string& uid) {
    for (Line& l : lines_)
      if (l.name == "UID") l.text = "UID:" + uid;
    bool has = false;
    for (const Line& l : lines_) has = has || l.name == "UID";
    if (!has) added_.push_back("UID:" + uid);
  }

  std::string text() const {
    std::string out = "BEGIN:VCARD\r\n";
    auto put = [&out](const std::string& line) {
      const std::size_t start = out.size();
      out += line;
      exchange::end_vcard_line(out, start);
    };
    for (const Line& l : lines_)
      if (!l.removed) put(l.text);
    for (const std::string& l : added_) put(l);
    out += "END:VCARD\r\n";
    return out;
  }

 private:
  struct Line {
    std::string text, name;
    std::optional<AddressRecord> gives;  // the card this line alone makes
    bool removed = false;
  };

  // The line that gave the base card's value of group `g`.
  std::optional<std::size_t> line_of(Group g) const {
    if (blank(base_card_, g)) return std::nullopt;
    std::optional<std::size_t> first_phone;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::optional<AddressRecord>& c = lines_[i].gives;
      if (!c || lines_[i].name == "N" || lines_[i].name == "FN" || lines_[i].name == "ORG") continue;
      switch (g) {
        case Group::kPhone1:
          if (c->PHONE1 == base_card_.PHONE1) return i;
          break;
        case Group::kPhone2:
          if (c->PHONE1 != base_card_.PHONE2) break;
          // The second phone's line is the first one that gives it after the first phone's.
          if (!first_phone) first_phone = line_of(Group::kPhone1);
          if (!first_phone || i != *first_phone) return i;
          break;
        default:
          if (!blank(*c, g) && same(*c, base_card_, g)) return i;
      }
    }
    return std::nullopt;
  }

  void write_name() {
    const std::vector<std::string> ours = writer_lines(card_, true);
    for (const char* property : {"FN", "N"}) {
      std::string mine;
      for (const std::string& l : ours)
        if (name_of(l) == property) mine = l;
      bool replaced = false;
      for (Line& l : lines_) {
        if (l.name != property || replaced) continue;
        if (std::string(property) == "N") {
          // The name's prefix and suffix stay as they were.
          std::vector<std::string> theirs = components(std::string_view(l.text).substr(value_start(l.text) + 1));
          std::vector<std::string> parts = components(std::string_view(mine).substr(value_start(mine) + 1));
          theirs.resize(std::max<std::size_t>(theirs.size(), 5));
          theirs[0] = parts[0];
          theirs[1] = parts[1];
          theirs[2].clear();
          l.text = l.text.substr(0, value_start(l.text) + 1) + joined(theirs);
        } else {
          l.text = l.text.substr(0, value_start(l.text) + 1) + mine.substr(value_start(mine) + 1);
        }
        replaced = true;
      }
      if (!replaced) added_.push_back(mine);
    }
  }

  const AddressRecord& card_;
  AddressRecord base_card_;
  std::string version_ = "3.0";
  std::vector<Line> lines_;
  std::vector<std::string> added_;
};

}  // namespace

std::vector<std::string> content_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    i = end + 1;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !out.empty()) out.back().append(line.substr(1));
    else if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

AddressRecord card_of(const std::string& text, const std::string& name, std::string& uid) {
  AddressRecord card = read_card(text, name);
  uid.clear();
  for (const std::string& line : content_lines(text))
    if (name_of(line) == "UID" && value_start(line) != std::string::npos) uid = line.substr(value_start(line) + 1);
  return card;
}

std::string new_vcard(const AddressRecord& card, const std::string& uid) {
  std::string out;
  exchange::VcardWriter().card(card, out);
  const std::string version = "VERSION:4.0\r\n";
  const std::size_t at = out.find(version) + version.size();
  std::string line = "UID:" + uid;
  std::string folded;
  folded += line;
  exchange::end_vcard_line(folded, 0);
  out.insert(at, folded);
  return out;
}

std::string written_back(const std::string& base, const AddressRecord& card, const std::string& uid) {
  Merge m(base, card);
  for (Group g : kGroups) m.write_back(g);
  if (!uid.empty()) m.set_uid(uid);
  return m.text();
}

}  // namespace cardsync
