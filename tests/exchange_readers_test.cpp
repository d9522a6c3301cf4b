// The readers and writers of the exchange on small files in the shapes the common programs write:
// a phone's vCard 2.1 with quoted-printable, a mail program's 3.0 with folded lines, a 4.0 with
// grouped properties, CSV exports with a byte order mark and CRLF; the bad inputs that must stop
// an import; and the escapes, quoting and folding of the writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange/card_builder.h"
#include "exchange/card_writer.h"
#include "exchange/contact_reader.h"
#include "pc/code_page_437.h"

namespace {

using namespace exchange;

// What one file gave. contacts[i] and cards[i] belong together: the first is the contact as read,
// the second the card built from it.
struct Read {
  std::vector<Contact> contacts;
  std::vector<BuiltCard> cards;
  std::vector<std::string> kept;  // what the cards keep beside them, as the import's summary names it
  std::string note;               // what the reader says of the whole file
};

// Takes a file through the whole import path short of storing it: lines, reader, sources,
// contacts, cards. The stream stays the caller's to close. Input that stops the import leaves here
// as a BadInput exception.
Read read_file(std::FILE* f, const std::string& name, const std::string& charset = {}) {
  InputLines lines(f, name, charset);
  std::unique_ptr<ContactReader> reader = open_contacts(lines);
  Read r;
  std::map<std::string, int> kept;
  // Every contact is taken first and made afterwards, last first, as the import's helper threads
  // make them in any order: a contact must not depend on the reader's state when it is made.
  std::vector<ContactSource> sources;
  // A slot is added before each take, so the take that returns false leaves one unused slot at the
  // end, removed after the loop. Three contacts mean four slots and four takes.
  for (;;) {
    sources.emplace_back();
    if (!reader->take(sources.back())) break;
  }
  sources.pop_back();
  r.contacts.resize(sources.size());
  // The contacts were sized beforehand, so each lands at its own index and file order is kept
  // although they are made backwards. The test i-- > 0 compares before it decrements, which ends
  // the loop at zero without the unsigned index wrapping inside the body.
  for (std::size_t i = sources.size(); i-- > 0;) reader->make(sources[i], r.contacts[i]);
  for (const Contact& c : r.contacts) {
    r.cards.push_back(build_card(c));
    for (const std::string& what : r.cards.back().kept_names) ++kept[what];
  }
  // The map hands the names over in byte order, and the expected lists must follow it: names in
  // quotes come first, then capitals such as EMAIL and ORG, then lower case such as "further
  // phone".
  for (const auto& [what, count] : kept)
    r.kept.push_back(what + " (" + std::to_string(count) + (count == 1 ? " card)" : " cards)"));
  r.note = reader->file_note();
  return r;
}

Read read_sample(const std::string& name) {
  std::FILE* f = std::fopen((std::string(KESTROVA_EXCHANGE_SAMPLES) + "/" + name).c_str(), "rb");
  // EXPECT_NE lets the function go on, so a missing sample returns an empty Read; the size check
  // in the calling test then stops that test before it indexes a card.
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return {};
  Read r = read_file(f, name);
  std::fclose(f);
  return r;
}

Read read_text(const std::string& text, const std::string& name = "in", const std::string& charset = {}) {
  std::FILE* f = std::tmpfile();
  // Written by length, so text holding NUL bytes arrives whole, as the binary case of the bad
  // inputs needs. The rewind after it is required before the same stream can be read.
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  Read r = read_file(f, name, charset);
  std::fclose(f);
  return r;
}

// The card's fields in UTF-8, trimmed, for readable expectations.
std::vector<std::string> fields(const AddressRecord& c) {
  std::vector<std::string> out;
  // This order gives the indexes used in the tests: 0 LAST, 1 FIRST, 2 STREET, 3 CITY, 4 STATE, 5
  // ZIP, 6 PHONE1, 7 PHONE2, 8 FAX, 9 SECRETARY, 10 NOTES. card_of takes its values in the same
  // order.
  for (std::string_view f : {c.LAST.trimmed(), c.FIRST.trimmed(), c.STREET.trimmed(), c.CITY.trimmed(),
                             c.STATE.trimmed(), c.ZIP.trimmed(), c.PHONE1.trimmed(), c.PHONE2.trimmed(),
                             c.FAX.trimmed(), c.SECRETARY.trimmed(), c.NOTES.trimmed()})
    out.push_back(pc::cp437_to_utf8(f));
  return out;
}

// Joins each loss as "field: what: original". When there is no original text the string still ends
// in a colon and a space, and expectations must include them.
std::vector<std::string> losses(const BuiltCard& b) {
  std::vector<std::string> out;
  for (const Loss& l : b.losses) out.push_back(l.field + ": " + l.what + ": " + l.original);
  return out;
}

using Fields = std::vector<std::string>;
using Losses = std::vector<std::string>;

TEST(VcardReader, PhoneVcard21WithQuotedPrintableAndCharsets) {
  Read r = read_sample("phone_2_1.vcf");
  ASSERT_EQ(r.cards.size(), 2u);
  // The line break in the note counts as one space, so "Met at the fair, bring th" is exactly 25
  // characters. The number 555-0100 has seven digits and takes no phone field, which leaves PHONE2
  // empty.
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Müller", "Jürgen", "Hauptstraße 5", "Stuttgart", "", "70173",
                                             "(212)-555-0142", "", "(212)-555-0199", "", "Met at the fair, bring th"}));
  EXPECT_EQ(losses(r.cards[0]),
            (Losses{"TEL: not a 10-digit number, kept beside the card: 555-0100",
                    "NOTES: line break became a space, cut to 25 characters, kept whole beside the card: Met at the "
                    "fair,\nbring the catalogue"}));
  EXPECT_EQ(r.cards[0].country, "Germany");
  // Lines are counted from 1 through the whole file, and a contact carries the line on which it
  // begins.
  EXPECT_EQ(r.contacts[0].line, 1);
  // ISO 8859-1 bytes in quoted-printable, and a bare PREF type.
  EXPECT_EQ(fields(r.cards[1].card)[0], "François");
  EXPECT_EQ(fields(r.cards[1].card)[1], "René");
  EXPECT_EQ(fields(r.cards[1].card)[6], "(212)-555-0147");
  EXPECT_EQ(r.contacts[1].line, 12);
}

TEST(VcardReader, MailVcard30WithFoldedLinesEscapesAndTwoAddresses) {
  Read r = read_sample("mail_3_0.vcf");
  ASSERT_EQ(r.cards.size(), 1u);
  // Both long values stop after 25 characters, in the middle of a word: "1200 Long Boulevard of
  // th" and "Prefers calls in the morn". No ellipsis or word boundary is involved.
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Kowalski", "Lukasz", "1200 Long Boulevard of th", "San Francisco", "CA",
                                             "94107", "(415)-555-0123", "", "(415)-555-0199", "",
                                             "Prefers calls in the morn"}));
  EXPECT_EQ(losses(r.cards[0]),
            (Losses{"FIRST: \"Ł\" became \"L\", kept whole beside the card: Łukasz",
                    "STREET: cut to 25 characters, kept whole beside the card: 1200 Long Boulevard of the Americas, "
                    "Suite 4",
                    "NOTES: cut to 25 characters, kept whole beside the card: Prefers calls in the morning; never on "
                    "Sundays, please."}));
  // This list holds what has no field on the card. The shortened street and note are also kept
  // whole, but they are reported as losses and do not appear here.
  EXPECT_EQ(r.kept, (std::vector<std::string>{"EMAIL (1 card)", "ORG (1 card)", "further address (1 card)"}));
}

TEST(VcardReader, Vcard40WithGroupedPropertiesAndFullNameOnly) {
  Read r = read_sample("grouped_4_0.vcf");
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"O'Neil", "Anne-Marie", "1 Main St", "Boston", "MA", "02110",
                                             "(617)-555-0100", "(617)-555-0111", "", "Paul Smith", ""}));
  // The digits before the extension are 1 617 555 0100. The leading 1 is dropped to leave ten, and
  // because the extension has no room in the field, the whole value is kept and a loss reported.
  EXPECT_EQ(losses(r.cards[0]),
            (Losses{"PHONE1: cut to the 10-digit number, kept whole beside the card: tel:+1-617-555-0100;ext=22"}));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"X-ABADR (1 card)", "X-ABLABEL (1 card)", "further phone (1 card)"}));
  EXPECT_EQ(fields(r.cards[1].card)[0], "Quinn");
  EXPECT_EQ(fields(r.cards[1].card)[1], "Zoë");
}

// Four cards in one text: lower-case keywords, a full name with a comma, an organisation alone,
// and an N whose components are empty.
TEST(VcardReader, NamesAndTypesInEveryCommonSpelling) {
  Read r = read_text(
      "begin:vcard\nversion:3.0\nn:Doe;John;Quincy;;\ntel;type=fax:2125550100\ntel;TYPE=Cell:2125550101\nend:vcard\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, Jane\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nORG:Acme Corp;Sales\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:4.0\nN:;;;;\nFN:Ann Lee\nTEL;TYPE=\"fax,work\":2125550102\nEND:VCARD\n");
  ASSERT_EQ(r.cards.size(), 4u);
  // The third component of N, the additional name, is joined to the given name with a space.
  EXPECT_EQ(fields(r.cards[0].card)[1], "John Quincy");
  // The type decides the field, not the order: the fax line comes first in the card, yet the cell
  // number takes PHONE1 and the fax number takes FAX.
  EXPECT_EQ(fields(r.cards[0].card)[6], "(212)-555-0101");
  EXPECT_EQ(fields(r.cards[0].card)[8], "(212)-555-0100");
  // An escaped comma in a full name still separates last from first, so the part before it becomes
  // LAST. Without a comma, as in the fourth card, the last word does.
  EXPECT_EQ(fields(r.cards[1].card)[0], "Smith");
  EXPECT_EQ(fields(r.cards[1].card)[1], "Jane");
  EXPECT_EQ(fields(r.cards[2].card)[0], "Acme Corp");  // a company card: the organisation names it
  EXPECT_EQ(fields(r.cards[3].card)[0], "Lee");
  // The quoted type list is split at its comma, so "fax,work" counts as a fax number.
  EXPECT_EQ(fields(r.cards[3].card)[8], "(212)-555-0102");
}

// Unfolded, the photo runs to 20,000 x 74 = 1,480,000 characters and more, above the limit of 1
// MiB (1,048,576). The TEL after it must still be read, which shows that skipping ends at the
// right line. A name of such a length stops the import instead, as the "huge name" case below
// expects.
TEST(VcardReader, LargePhotoIsSkippedWithoutFillingMemory) {
  std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(70, 'A') + "\r\n";
  for (int i = 0; i < 20000; ++i) photo += " " + std::string(74, 'Q') + "\r\n";
  Read r = read_text("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\n" + photo + "TEL:2125550100\r\nEND:VCARD\r\n");
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(fields(r.cards[0].card)[6], "(212)-555-0100");
  EXPECT_EQ(losses(r.cards[0]), (Losses{"PHOTO: too large to keep (over 1 MiB), dropped: "}));
}

TEST(CsvReader, WebmailExportWithByteOrderMarkCrlfAndSeveralNumbersInOneColumn) {
  Read r = read_sample("webmail_bom_crlf.csv");
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Alvarez", "José", "77 Ocean Dr", "Miami", "FL", "33139", "(305)-555-0170",
                                             "(305)-555-0171", "(305)-555-0179", "", "Line one line two"}));
  // Code page 437 has é but no Á, so the first name stays as it is while the last name loses its
  // accent and is kept whole.
  EXPECT_EQ(losses(r.cards[0]), (Losses{"LAST: \"Á\" became \"A\", kept whole beside the card: Álvarez",
                                        "NOTES: line break became a space, kept whole beside the card: Line one\nline two"}));
  EXPECT_EQ(r.contacts[0].line, 2);
  EXPECT_EQ(r.contacts[1].line, 5);  // the quoted line breaks made row 2 three lines long
  EXPECT_EQ(fields(r.cards[1].card)[0], "Lee");
  EXPECT_EQ(r.kept, (std::vector<std::string>{"EMAIL (1 card)"}));
}

TEST(CsvReader, DesktopMailExportWithQuotedQuotesAndAnAssistant) {
  Read r = read_sample("desktop_mail.csv");
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Smith", "Mary Jo", "400 Park Ave", "New York", "NY", "10022",
                                             "(212)-555-0151", "(646)-555-0152", "(212)-555-0150", "Tom Baker",
                                             "Call \"before\" noon"}));
  // A value that is kept beside the card without shortening or changing a field is not a loss; it
  // may appear in the kept list alone.
  EXPECT_EQ(losses(r.cards[0]), Losses{}) << "the name prefix is kept beside the card, in its N";
  EXPECT_EQ(r.kept, (std::vector<std::string>{"EMAIL (1 card)", "ORG (1 card)"}));
}

TEST(CsvReader, SemicolonSeparatedAndShortRows) {
  // The header settles the separator, here a semicolon. The row has two fields for three columns,
  // and the missing phone must not keep the card from coming in.
  Read r = read_text("Last Name;First Name;Mobile Phone\nDupont;Amélie\n");
  ASSERT_EQ(r.cards.size(), 1u);
  EXPECT_EQ(fields(r.cards[0].card)[0], "Dupont");
  EXPECT_EQ(fields(r.cards[0].card)[1], "Amélie");
}

TEST(Readers, BadInputStopsWithFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string says;
  };
  std::string binary = "BEGIN:VCARD\nVERSION:3.0\nN:a;b;;;\n";
  // The length is given because the literal starts with a NUL byte; without it the string would be
  // built as empty and the case would test something else.
  binary += std::string("\x00\x01\x02\xFF", 4);
  const Case cases[] = {
      {"empty file", "", "in: the file is empty"},
      {"blank lines only", "\r\n\n  \n", "in: the file is empty"},
      {"binary", binary, "in:4: not a text file"},
      {"truncated vCard", "BEGIN:VCARD\nVERSION:3.0\nN:Doe;J;;;\nTEL:2125550100\n", "in:1: the card begun here has no END:VCARD"},
      {"card inside a card", "BEGIN:VCARD\nN:a;;;;\nBEGIN:VCARD\nEND:VCARD\n", "in:3: a card begins inside"},
      {"text between cards", "BEGIN:VCARD\nN:a;;;;\nEND:VCARD\nhello\n", "in:4: expected BEGIN:VCARD"},
      {"quote never closes", "LAST,FIRST\nSmith,\"John\nDoe,Jane\n", "in:2: a quoted field begun on this line never closes"},
      {"unknown header", "alpha,beta,gamma\n1,2,3\n", "in:1: neither a vCard file nor a CSV file"},
      {"10 MB line", "LAST,FIRST\n" + std::string(10 << 20, 'x') + "\n", "in:2: line longer than 1 MiB"},
      {"10 MB quoted field", "LAST,FIRST\n\"" + std::string(10 << 20, 'y'), "in:2: line longer than 1 MiB"},
      {"quote running over lines", "LAST,NOTES\na,\"" + [] {
         std::string s;
         // Each line is 100 characters, far below the limit for a line. Together they make 20,000
         // x 101 = 2,020,000 bytes in one quoted field, so it is the limit on the field that must
         // stop the import.
         for (int i = 0; i < 20000; ++i) s += std::string(100, 'z') + "\n";
         return s;
       }(), "in:2: a quoted field begun on this line runs on for over 1 MiB"},
      {"huge name", "BEGIN:VCARD\nN:" + [] {
         std::string s(60, 'n');
         // The same idea with folding: every physical line is short, but the unfolded name reaches
         // 60 + 20,000 x 70 = 1,400,060 characters and so passes the limit for a property.
         for (int i = 0; i < 20000; ++i) s += "\n " + std::string(70, 'n');
         return s;
       }() + "\nEND:VCARD\n", "in:2: a property longer than 1 MiB"},
  };
  for (const Case& c : cases) {
    try {
      read_text(c.text);
      // Reached when nothing was thrown. ADD_FAILURE records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << c.what << ": read without complaint";
    } catch (const BadInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Runs a writer as an export of one card would: start, then card, both on the same string. For CSV
// the result includes the header row. kept is the text of the lines kept beside the card, in the
// form append_kept_text makes.
std::string written(CardWriter& w, const AddressRecord& c, std::string_view kept = {}) {
  std::string out;
  w.start(out);
  w.card(c, kept, out);
  return out;
}

// Builds a card from eleven UTF-8 values in the order of fields(); the list must hold all eleven,
// because the indexes are not checked. Text is converted to code page 437, the storage form of a
// card. The phone numbers go in as they are, since digits and their punctuation are the same bytes
// in both.
AddressRecord card_of(const Fields& f) {
  AddressRecord c;
  c.LAST = pc::utf8_to_cp437(f[0]);
  c.FIRST = pc::utf8_to_cp437(f[1]);
  c.STREET = pc::utf8_to_cp437(f[2]);
  c.CITY = pc::utf8_to_cp437(f[3]);
  c.STATE = pc::utf8_to_cp437(f[4]);
  c.ZIP = pc::utf8_to_cp437(f[5]);
  c.PHONE1 = f[6];
  c.PHONE2 = f[7];
  c.FAX = f[8];
  c.SECRETARY = pc::utf8_to_cp437(f[9]);
  c.NOTES = pc::utf8_to_cp437(f[10]);
  return c;
}

TEST(VcardWriter, EscapesLeavesBlanksOutAndReadsBack) {
  VcardWriter w;
  AddressRecord c = card_of({"Smith, Jr", "Ann;Marie", "1 Main St", "Boston", "MA", "02110", "(617)-555-0100", "",
                             "(   )-555-0199", "Bo\\b", "Café at 9"});
  // Commas, semicolons and backslashes in a value are escaped with a backslash; the separators
  // between components are not. PHONE2 is empty and gets no line. A complete number is written as
  // "(617) 555-0100", while the fax without an area code is written just as the card holds it.
  EXPECT_EQ(written(w, c),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\\;Marie Smith\\, Jr\r\nN:Smith\\, Jr;Ann\\;Marie;;;\r\n"
            "ADR:;;1 Main St;Boston;MA;02110;\r\nTEL;TYPE=work:(617) 555-0100\r\n"
            "TEL;TYPE=fax:(   )-555-0199\r\nX-KESTROVA-SECRETARY:Bo\\\\b\r\nNOTE:Café at 9\r\nEND:VCARD\r\n");
  // Reading back must give an equal record and no losses, so the reader has to undo both the
  // escapes and the changed phone format.
  Read back = read_text(written(w, c));
  ASSERT_EQ(back.cards.size(), 1u);
  EXPECT_EQ(back.cards[0].card, c);
  EXPECT_TRUE(back.cards[0].losses.empty());
}

TEST(VcardWriter, FoldsAt75OctetsNeverInsideACharacter) {
  // Wide characters make the fold fall inside a character unless the writer avoids it.
  AddressRecord c = card_of({"ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "", "", "", "", "",
                             "", "┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼"});
  // É takes two bytes in UTF-8 and ┼ three. The note alone is 25 x 3 = 75 bytes, or 80 with
  // "NOTE:" before it, so it cannot fit on one line of 75.
  VcardWriter w;
  std::string text = written(w, c);
  std::size_t start = 0, folds = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // The size is in bytes, without the CRLF but with the space that opens a continuation line.
    EXPECT_LE(line.size(), 75u) << line;
    if (line[0] == ' ') ++folds;
    if (!line.empty()) {
      // Looks at the first byte after the fold's space. In UTF-8 the later bytes of a character
      // have 10 as their top two bits, so masking with 0xC0 gives 0x80. É is C3 89: a line
      // starting with 89 would mean the fold had split it.
      EXPECT_NE(static_cast<unsigned char>(line[line[0] == ' ' ? 1 : 0]) & 0xC0, 0x80u) << line;
    }
    start = end + 2;
  }
  EXPECT_GE(folds, 2u);
  Read back = read_text(text);
  ASSERT_EQ(back.cards.size(), 1u);
  EXPECT_EQ(back.cards[0].card, c);
}

TEST(CsvWriter, QuotesWhereItMustAndReadsBack) {
  CsvWriter w;
  AddressRecord c = card_of({"O\"Neil", "Ann, Marie", "lead", "", "", "", "(617)-555-0100", "", "", "", "a;b"});
  // A quote or a comma makes the writer quote the field, and a quote inside is doubled. A
  // semicolon does not, so a;b stays bare; reading it back works because the header is separated
  // by commas.
  EXPECT_EQ(written(w, c), "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n"
                           "\"O\"\"Neil\",\"Ann, Marie\",lead,,,,(617)-555-0100,,,,a;b\r\n");
  Read back = read_text(written(w, c));
  ASSERT_EQ(back.cards.size(), 1u);
  EXPECT_EQ(back.cards[0].card, c);
}

}  // namespace

namespace {

// A structured value with more components than it has, after a run of empty ones: the reader keeps
// the ones it knows and never writes past its list (a fuzzer found the overrun).
TEST(VcardReader, MoreComponentsThanTheValueHasAfterARunOfSemicolons) {
  // N is defined with five components and ADR with seven; these values have nine and ten. What
  // lies beyond must be ignored without disturbing the ones before it.
  Read r = read_text("BEGIN:VCARD\nN:Last;First;;;;;;;Extra\nADR:;;1 Main St;Town;;;;;;More\nEND:VCARD\n");
  ASSERT_EQ(r.contacts.size(), 1u);
  EXPECT_EQ(r.contacts[0].last, "Last");
  EXPECT_EQ(r.contacts[0].first, "First");
  EXPECT_EQ(r.cards[0].card.LAST.trimmed(), "Last");
}

}  // namespace

namespace {

// Like losses(), with the line number in front. The number counts from the start of the file, not
// of the card, so it can be looked up in the sample directly.
std::vector<std::string> losses_with_lines(const BuiltCard& b) {
  std::vector<std::string> out;
  for (const Loss& l : b.losses) out.push_back(std::to_string(l.line) + " " + l.field + ": " + l.what + ": " + l.original);
  return out;
}

// The kept lines of a card, as the kept text holds them (a line standing in for fields with a tab).
std::vector<std::string> kept_lines(const BuiltCard& b) {
  std::vector<std::string> out;
  // stands_for is empty for a line the card has no field for. Otherwise the line is the full form
  // of something a field shows, and the tab marks it.
  for (const KeptLine& k : b.kept) out.push_back((k.stands_for.empty() ? "" : "\t") + k.line);
  return out;
}

// The shapes real files come in, each read field by field.
TEST(RealShapes, AndroidShiftJisNamesAndNotesComeInWithTheirPhones) {
  Read r = read_sample("android_shift_jis_2_1.vcf");
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(fields(r.cards[0].card),
            (Fields{"??", "??", "", "", "", "", "(212)-555-0123", "", "", "", "?? (meeting) at 3"}));
  EXPECT_EQ(losses(r.cards[0]),
            (Losses{"LAST: 2 characters that code page 437 lacks became \"?\", kept whole beside the card: 山田",
                    "FIRST: 2 characters that code page 437 lacks became \"?\", kept whole beside the card: 太郎",
                    "TEL: not a 10-digit number, kept beside the card: 090-1234-5678",
                    "NOTES: 2 characters that code page 437 lacks became \"?\", kept whole beside the card: 会議 "
                    "(meeting) at 3"}));
  // FN and N carry the tab because they stand for the name fields. The cell number has none: its
  // eleven digits do not start with 1, so no field took it.
  EXPECT_EQ(kept_lines(r.cards[0]),
            (std::vector<std::string>{"\tFN:山田 太郎", "\tN:山田;太郎;;;", "TEL;CELL:090-1234-5678",
                                      "\tTEL;WORK:+1 212 555 0123", "\tNOTE:会議 (meeting) at 3"}));
  EXPECT_EQ(fields(r.cards[1].card), (Fields{"Sato", "??", "", "", "", "", "", "(415)-555-0187", "", "", ""}))
      << "a raw Shift-JIS value, and a home phone in the second place";
  // The export's full names say what the names are, not what code page 437 made of them.
  for (const auto& [card, full_name] : {std::pair{0, "FN:山田 太郎"}, std::pair{1, "FN:花子 Sato"}}) {
    std::string kept;
    append_kept_text(kept, r.cards[card].kept);
    VcardWriter w;
    const std::string out = written(w, r.cards[card].card, kept);
    // The search includes the CRLF on both sides, so the full name must fill a whole line and a
    // longer line containing it does not count.
    EXPECT_NE(out.find(std::string("\r\n") + full_name + "\r\n"), std::string::npos) << out;
  }
}

TEST(RealShapes, IphoneCrCrLfCountsPhysicalLinesAndSkipsALineWithoutValue) {
  Read r = read_sample("iphone_cr_cr_lf.vcf");
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(r.contacts[1].line, 8);
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Appleseed", "Johnny", "", "", "", "", "(408)-555-0101", "", "", "", ""}));
  EXPECT_EQ(fields(r.cards[1].card), (Fields{"Baker", "Bea", "", "", "", "", "(408)-555-0102", "", "", "", ""}));
  // A line with no colon has no property name, so the loss carries "(line)" where the field would
  // be. It belongs to the card in which the line stands, and that card's other fields still come
  // in.
  EXPECT_EQ(losses_with_lines(r.cards[1]),
            (Losses{"12 (line): not a vCard line, skipped: THIS LINE HAS NO VALUE"}));
  EXPECT_EQ(r.kept, (std::vector<std::string>{"EMAIL (1 card)"}));
}

TEST(RealShapes, AndroidBackslashContinuesTheAddressIntoTheNextLine) {
  Read r = read_sample("android_backslash_2_1.vcf");
  ASSERT_EQ(r.cards.size(), 1u);
  // The break in the street becomes a comma and a space, which makes "12 Elm Street, Apartment 4"
  // 26 characters. The cut at 25 leaves a space at the end, and trimming takes that off, so 24
  // show here.
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Novak", "Jan", "12 Elm Street, Apartment", "Springfield", "IL", "62701",
                                             "", "(217)-555-0110", "", "", ""}));
  EXPECT_EQ(r.cards[0].country, "United States");
  EXPECT_EQ(losses(r.cards[0]),
            (Losses{"STREET: cut to 25 characters, kept whole beside the card: 12 Elm Street, Apartment 4"}));
  // The kept address holds the break as the vCard escape \n, the state's full name and the
  // country, none of which the card's own fields show in that form.
  EXPECT_EQ(kept_lines(r.cards[0]),
            (std::vector<std::string>{"\tADR;HOME:;;12 Elm Street\\nApartment 4;Springfield;Illinois;62701;United States",
                                      "\tTEL;HOME:217-555-0110"}));
}

TEST(RealShapes, OneBadByteInAPropertySkipsThatPropertyAloneAndEveryCardComesIn) {
  Read r = read_sample("one_bad_org.vcf");
  ASSERT_EQ(r.cards.size(), 6u);
  // The samples number their phones by position, 0100 to 0105, so a card that was lost or out of
  // place would show here.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(fields(r.cards[i].card)[6], "(312)-555-010" + std::to_string(i));
  EXPECT_EQ(losses_with_lines(r.cards[2]), (Losses{"17 ORG: not UTF-8 text, skipped: Caf=80 Company"}));
  EXPECT_EQ(fields(r.cards[2].card)[0], "Clark");
  // Five and not six: the property that was skipped is not counted as kept.
  EXPECT_EQ(r.kept, (std::vector<std::string>{"ORG (5 cards)"}));
}

TEST(RealShapes, OutlookCsvInWindows1252WithItsFillersAndHeaderNames) {
  Read r = read_sample("outlook_windows_1252.csv");
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(fields(r.cards[0].card), (Fields{"Côté", "René", "1 Rue Saint-Jean", "Québec", "QC", "G1R 4",
                                             "(418)-555-0190", "", "", "", "Crème brûlée fan"}));
  // "G1R 4P5" is seven characters and ZIP holds five, so the field ends after the 4.
  EXPECT_EQ(losses(r.cards[0]), (Losses{"ZIP: cut to 5 characters, kept whole beside the card: G1R 4P5"}))
      << "Priority, Sensitivity, Gender and Birthday hold fillers: no data, no report";
  EXPECT_EQ(fields(r.cards[1].card), (Fields{"Reyes", "Dana", "350 Fifth Avenue", "New York", "NY", "10118",
                                             "(212)-555-0199", "(917)-555-0100", "", "", ""}))
      << "a state's name becomes its code, a value is trimmed";
  EXPECT_EQ(r.cards[1].country, "United States");
  EXPECT_EQ(r.kept, (std::vector<std::string>{"\"Gender\" (1 card)", "\"Unknown Column\" (1 card)", "BDAY (1 card)",
                                              "EMAIL (2 cards)", "ORG (1 card)"}));
  // The reader chose this character set itself and must say so in its note. When the user names
  // the set, the note stays empty, as the KOI8-R case further down checks.
  EXPECT_NE(r.note.find("read as Windows-1252"), std::string::npos) << r.note;
  // A column the reader does not know is kept as an X- property, with the header's name in the
  // X-COLUMN parameter so that the value can still be traced to its column.
  EXPECT_EQ(kept_lines(r.cards[0]).back(), "X-KESTROVA-CSV;X-COLUMN=\"Unknown Column\":something");
}

TEST(RealShapes, CountriesFullNamesOrganisationsAndCjkNames) {
  Read r = read_sample("countries_names.vcf");
  ASSERT_EQ(r.cards.size(), 6u);
  EXPECT_EQ(fields(r.cards[0].card)[4], "WA");
  EXPECT_EQ(fields(r.cards[2].card)[4], "ON");
  EXPECT_EQ(r.cards[0].country, "USA");
  EXPECT_EQ(r.cards[2].country, "Canada");
  EXPECT_EQ(fields(r.cards[3].card), (Fields{"Lopez", "Maria", "", "", "", "", "(305)-555-0123", "", "", "", ""}));
  // With no last name given, the last word of the full name becomes LAST and the rest FIRST. The
  // loss shows the full name it was taken from.
  EXPECT_EQ(losses(r.cards[3]), (Losses{"LAST: none given, taken from the full name: Maria Lopez"}));
  EXPECT_EQ(losses(r.cards[4]),
            (Losses{"LAST: 2 characters that code page 437 lacks became \"?\", kept whole beside the card: 山田",
                    "FIRST: 2 characters that code page 437 lacks became \"?\", kept whole beside the card: 太郎"}))
      << "once per field, with the whole value";
  // LAST holds 15 characters, and "Globex Corporat" is 15. Just the first loss is compared below,
  // the one that says where the name came from.
  EXPECT_EQ(fields(r.cards[5].card)[0], "Globex Corporat");
  EXPECT_EQ(losses(r.cards[5])[0], "LAST: none given, taken from the organisation: Globex Corporation");
  // The ORG line has no tab although LAST was taken from it: the organisation is kept as a
  // property of its own.
  EXPECT_EQ(kept_lines(r.cards[5]), (std::vector<std::string>{"\tTEL;TYPE=WORK:555-010-0199", "ORG:Globex Corporation"}))
      << "its empty full name is not kept, so the export gives the card's";
}

TEST(RealShapes, AWholeFileInUtf16OrInTheCharacterSetTheUserNames) {
  const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Jörg;;;\r\nTEL;TYPE=HOME:212-555-0100\r\nEND:VCARD\r\n";
  // FF FE is the byte order mark of little-endian UTF-16, which is why the low byte of each unit
  // is appended first in the loop.
  std::string utf16 = "\xFF\xFE";
  for (std::size_t i = 0; i < text.size();) {
    // UTF-8 to UTF-16LE for the characters of the text (all in the first plane).
    auto b = static_cast<unsigned char>(text[i]);
    // Handles sequences of one and two bytes, which is enough for this text. For ü, C3 BC: (C3 &
    // 1F) << 6 is 192, BC & 3F is 60, and together they make 252, or FC, written as FC 00. A
    // character of three bytes added to the text would need another branch.
    char32_t c = b < 0x80 ? b : ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    i += b < 0x80 ? 1 : 2;
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  Read wide = read_text(utf16);
  ASSERT_EQ(wide.cards.size(), 1u);
  EXPECT_EQ(fields(wide.cards[0].card)[0], "Müller");
  EXPECT_EQ(fields(wide.cards[0].card)[7], "(212)-555-0100");
  // KOI8-R, as the user said: "Иванов" is E9 D7 C1 CE CF D7 there.
  Read koi8 = read_text("LAST,FIRST\n\xE9\xD7\xC1\xCE\xCF\xD7,Ivan\n", "in", "KOI8-R");
  ASSERT_EQ(koi8.cards.size(), 1u);
  EXPECT_EQ(koi8.contacts[0].last, "Иванов");
  EXPECT_EQ(koi8.note, "") << "read as the user said";
  // A file the user said is UTF-8 is never read as Windows-1252: a value that is not UTF-8 is
  // skipped, its column named by the header.
  Read utf8 = read_text("Last Name,First Name\nM\xFCller,Jo\n", "in", "UTF-8");
  ASSERT_EQ(utf8.cards.size(), 1u);
  EXPECT_EQ(fields(utf8.cards[0].card)[1], "Jo");
  EXPECT_EQ(losses_with_lines(utf8.cards[0]).front(), "2 \"Last Name\": not UTF-8 text, skipped: M\xFCller");
  EXPECT_EQ(utf8.note, "");
  // A character set the user names applies to the whole file, so an unknown one stops the import.
  // An unknown CHARSET on a single property costs that property alone, as the next test shows.
  try {
    read_text("LAST\nx\n", "in", "NO-SUCH-SET");
    ADD_FAILURE() << "an unknown character set is read";
  } catch (const BadInput& e) {
    EXPECT_NE(std::string(e.what()).find("character set NO-SUCH-SET is not known"), std::string::npos) << e.what();
  }
}

// Properties this reader cannot read come in as notices; the rest of the card and file come in.
TEST(RealShapes, WhatCannotBeReadIsSkippedWithANotice) {
  struct Case {
    const char* what;
    std::string text;
    std::string notice;
  };
  // Each text has one flaw, and the list of losses must hold exactly that one notice. The original
  // is shown before decoding, so the Shift-JIS case reports =82 as it stands in the file. The row
  // with too many fields has no original, and its notice ends after the colon.
  const Case cases[] = {
      {"not a property", "BEGIN:VCARD\nN:a;;;;\njunk without colon\nEND:VCARD\n", "3 (line): not a vCard line, skipped: junk without colon"},
      {"not UTF-8", "BEGIN:VCARD\nN:a;;;;\nNOTE:M\xFCller\nEND:VCARD\n", "3 NOTE: not UTF-8 text, skipped: M\xFCller"},
      {"unknown character set", "BEGIN:VCARD\nN:a;;;;\nNOTE;CHARSET=X-NONE:x\nEND:VCARD\n",
       "3 NOTE: character set X-NONE is not known, skipped: x"},
      {"bad bytes in the set", "BEGIN:VCARD\nN:a;;;;\nNOTE;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=82\nEND:VCARD\n",
       "3 NOTE: not text in character set SHIFT_JIS, skipped: =82"},
      {"too many fields", "LAST,FIRST\na,John,extra\n", "2 (row): this row has 3 fields, the header 2: the fields beyond the header are not read: "},
  };
  for (const Case& c : cases) {
    Read r = read_text(c.text);
    ASSERT_EQ(r.cards.size(), 1u) << c.what;
    EXPECT_EQ(fields(r.cards[0].card)[0], "a") << c.what;
    EXPECT_EQ(losses_with_lines(r.cards[0]), (Losses{c.notice})) << c.what;
  }
}

// Every sample written out with what is kept beside its cards and read again: the same cards, the
// same kept text, and the second export byte for byte the first.
TEST(RealShapes, EverySampleRoundTripsThroughTheExportWithoutLoss) {
  for (const char* sample : {"android_shift_jis_2_1.vcf", "iphone_cr_cr_lf.vcf", "android_backslash_2_1.vcf",
                             "one_bad_org.vcf", "outlook_windows_1252.csv", "countries_names.vcf", "phone_2_1.vcf",
                             "mail_3_0.vcf", "grouped_4_0.vcf", "webmail_bom_crlf.csv", "desktop_mail.csv"}) {
    SCOPED_TRACE(sample);
    Read first = read_sample(sample);
    // Writes all cards of a Read through one writer. kept is cleared for each card because
    // append_kept_text adds to what is there; without that, a card would carry the lines of those
    // before it.
    auto exported = [](const Read& r) {
      VcardWriter w;
      std::string out, kept;
      for (const BuiltCard& b : r.cards) {
        kept.clear();
        append_kept_text(kept, b.kept);
        w.card(b.card, kept, out);
      }
      return out;
    };
    const std::string once = exported(first);
    Read again = read_text(once);
    ASSERT_EQ(again.cards.size(), first.cards.size());
    for (std::size_t i = 0; i < first.cards.size(); ++i) {
      EXPECT_EQ(again.cards[i].card, first.cards[i].card) << i;
      for (const KeptLine& k : first.cards[i].kept) {
        if (k.stands_for.empty()) {
          // Looks for the first 60 characters only, because the writer folds long lines and the
          // break would split a longer match. Lines that stand for fields are left out here.
          EXPECT_NE(once.find(k.line.substr(0, 60)), std::string::npos) << k.line;
        }
      }
    }
    // Covers the kept text as well: a kept line lost or changed on the second reading would alter
    // these bytes.
    EXPECT_EQ(exported(again), once);
  }
}

TEST(VcardWriter, Version30AndAChangedFieldKeepsWhatTheCardHasNoFieldFor) {
  AddressRecord c = card_of({"Lee", "Kim", "1 Main St", "Boston", "MA", "02110", "(617)-555-0100", "", "", "", ""});
  // The stored form of kept text. A line that stands for fields begins with a tab, then has
  // FIELD=value pairs, each followed by a tab, then the original property. A line for which the
  // card has no field, like EMAIL, stands bare.
  const std::string kept = "\tSTREET=1 Main St\tCITY=Boston\tSTATE=MA\tZIP=02110\tADR;TYPE=work:;;1 Main St;Boston;"
                           "Massachusetts;02110;USA\n\tPHONE1=(617)-555-0100\titem1.TEL;TYPE=CELL:617 555 0100\n"
                           "EMAIL:kim@example.org";
  VcardWriter v3(true);
  // The card still has the values named in the pairs, so the original lines are written unchanged:
  // the phone stays "617 555 0100" and is not put in the writer's own format.
  EXPECT_EQ(written(v3, c, kept),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kim Lee\r\nN:Lee;Kim;;;\r\nADR;TYPE=work:;;1 Main St;Boston;Massachusetts;"
            "02110;USA\r\nitem1.TEL;TYPE=CELL:617 555 0100\r\nEMAIL:kim@example.org\r\nEND:VCARD\r\n");
  // Now CITY and PHONE1 differ from the pairs. The writer must replace those two values inside the
  // kept lines: the state stays "Massachusetts" because STATE is still MA, and the number appears
  // in the writer's format behind its old group and type.
  c.CITY = "Cambridge";
  c.PHONE1 = "(617)-555-0199";
  VcardWriter v4;
  EXPECT_EQ(written(v4, c, kept),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Kim Lee\r\nN:Lee;Kim;;;\r\nADR;TYPE=work:;;1 Main St;Cambridge;"
            "Massachusetts;02110;USA\r\nitem1.TEL;TYPE=CELL:(617) 555-0199\r\nEMAIL:kim@example.org\r\nEND:VCARD\r\n")
      << "the city and the number changed; the country, the types and the group stay";
}

TEST(CsvWriter, GoogleAndOutlookColumnsCarryWhatIsKeptBesideTheCard) {
  AddressRecord c = card_of({"Lee", "Kim", "1 Main St", "Boston", "MA", "02110", "(617)-555-0100", "", "", "Tom", ""});
  const std::string kept = "EMAIL;TYPE=work:kim@example.org\nORG:Acme\nBDAY:1980-03-14";
  CsvWriter google(CsvColumns::kGoogle), outlook(CsvColumns::kOutlook);
  for (CsvWriter* w : {&google, &outlook}) {
    Read back = read_text(written(*w, c, kept));
    ASSERT_EQ(back.cards.size(), 1u);
    EXPECT_EQ(back.cards[0].card, c) << "the card reads back the same";
    std::vector<std::string> lines;
    // Takes the bare lines alone; those that stand for fields may differ with the column layout.
    for (const KeptLine& k : back.cards[0].kept)
      if (k.stands_for.empty()) lines.push_back(k.line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ORG:Acme"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BDAY:1980-03-14"), lines.end());
    // Compares the start and the end of the line, leaving the parameters between them open, since
    // the two layouts need not give the address the same type.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("EMAIL") && l.ends_with(":kim@example.org");
    }));
  }
  // Google's Name column: the whole name kept beside a card that shows it otherwise, not "?? Sato".
  const std::string text = written(google, card_of({"Sato", "??", "", "", "", "", "", "", "", "", ""}),
                                   "\tLAST=Sato\tFIRST=??\tN:Sato;花子;;;");
  EXPECT_NE(text.find("\r\n花子 Sato,花子,,Sato,"), std::string::npos) << text;
}

}  // namespace
