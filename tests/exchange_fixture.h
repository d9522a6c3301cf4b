// A temporary directory with address files for the exchange tests: cards put in and read back, and
// the export, import and find run on a file with their output captured.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "accented_cards.h"
#include "core/address_record.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "headless_fixture.h"
#include "runtime/keyed_file.h"

namespace exchange_testing {

using namespace exchange;

// Reads in binary so that the CRLF line ends of an export are compared as written. A file that
// cannot be opened comes back as an empty string with no error, so a caller comparing two files
// must also check that they hold something.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// What a stream received.
class Captured {
 public:
  Captured() : f_(std::tmpfile()) {}
  // Closing also deletes the file, as std::tmpfile promises, so the pointer from get() must not be
  // used once this object is gone.
  ~Captured() { std::fclose(f_); }
  std::FILE* get() { return f_; }
  // Flushes and rewinds first, because a C stream may not pass straight from writing to reading.
  // Each call starts again at the beginning and returns the whole text.
  std::string text() {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f_)) > 0) s.append(block, n);
    return s;
  }

 private:
  std::FILE* f_;
};

class ExchangeTest : public HeadlessFixture {
 protected:
  // An address file at `path`, with the command's results and messages captured.
  struct Book {
    // Must stay declared before file: members are built in declaration order, and the file's
    // constructor is given buffer.bytes().
    AddressRecord buffer;
    runtime::KeyedFile file;
    std::string name;
    Book(runtime::Runtime& r, const std::string& path)
        : file(r, path, address_declaration(), buffer.bytes()), name(path) {}
  };
  std::unique_ptr<Book> book(const std::string& path = "LAST.dat") { return std::make_unique<Book>(rt, path); }

  // Creates the file at path and adds the cards in the given order. A failed ASSERT leaves this
  // method alone, so the calling test runs on after it.
  void fill(const std::string& path, const std::vector<AddressRecord>& cards) {
    auto b = book(path);
    b->file.create();
    b->file.open_shared();
    ASSERT_EQ(rt.error_code(), 0);
    std::size_t i = 0;
    // The callback puts the next card in the shared buffer and returns true to have it added;
    // false ends the run. For two cards it returns true twice, then false.
    b->file.add_many([&] {
      if (i == cards.size()) return false;
      b->buffer = cards[i++];
      return true;
    });
    ASSERT_EQ(rt.error_code(), 0);
    b->file.close();
  }

  std::vector<AddressRecord> cards_of(const std::string& path) {
    auto b = book(path);
    b->file.open_shared();
    std::vector<AddressRecord> out;
    // The cards come by record number. Each is copied out of the buffer at once, because the next
    // one read takes its place there.
    b->file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
      out.push_back(b->buffer);
      return true;
    });
    b->file.close();
    return out;
  }

  int run_export(const std::string& path, const std::string& format, const std::string& output,
                 std::string* messages = nullptr) {
    auto b = book(path);
    ExportSettings s;
    s.format = format;
    s.output = output;
    Captured out, err;
    int status = export_cards(b->file, b->buffer, s, out.get(), err.get());
    if (messages != nullptr) *messages = err.text();
    return status;
  }

  struct ImportRun {
    int status;
    std::string report, messages;
  };
  ImportRun run_import(const std::string& path, std::vector<std::string> files, bool dry_run = false) {
    auto b = book(path);
    ImportSettings s;
    s.files = std::move(files);
    s.dry_run = dry_run;
    Captured out, err;
    int status = import_cards(b->file, b->buffer, s, out.get(), err.get());
    // The captured texts are copied into the result before out and err go out of scope and close
    // their streams.
    return {status, out.text(), err.text()};
  }

  struct FindRun {
    int status;
    std::string out, messages;
  };
  FindRun run_find(const std::string& text) {
    // Searches the default LAST.dat, so the test must have filled that path first.
    auto b = book();
    Captured out, err;
    int status = find_cards(b->file, b->buffer, text, out.get(), err.get());
    return {status, out.text(), err.text()};
  }

  // Export of `count` accented cards, import into an empty file, export again: the two exports must
  // be the same bytes, and the cards the same cards.
  void expect_round_trips(int64_t count) {
  std::vector<AddressRecord> cards;
  for (int64_t n = 0; n < count; ++n) cards.push_back(accented_card(n));
  fill("LAST.dat", cards);
  for (const char* format : {"vcard", "csv"}) {
    SCOPED_TRACE(format);
    const std::string first = std::string("first.") + format, second = std::string("second.") + format;
    const std::string copy = std::string("copy-") + format;
    // Each format gets a directory of its own: the copy is also called LAST.dat, and the second
    // format must not import into the cards of the first.
    std::filesystem::create_directory(copy);
    ASSERT_EQ(run_export("LAST.dat", format, first), 0);
    ImportRun imported = run_import(copy + "/LAST.dat", {first});
    ASSERT_EQ(imported.status, 0) << imported.messages;
    EXPECT_EQ(imported.report, std::to_string(count) + " cards added\n");
    ASSERT_EQ(run_export(copy + "/LAST.dat", format, second), 0);
    std::string a = file_bytes(first), b = file_bytes(second);
    // Guards the comparison below, which two empty strings would pass. For 1,000 cards the first
    // export must be larger than 60,000 bytes.
    EXPECT_GT(a.size(), static_cast<std::size_t>(count) * 60);
    EXPECT_TRUE(a == b) << "the second export differs from the first";
    // The cards themselves came back, in key order as the export wrote them.
    std::vector<AddressRecord> back = cards_of(copy + "/LAST.dat");
    ASSERT_EQ(back.size(), cards.size());
    std::vector<AddressRecord> sorted_in, sorted_back = back;
    sorted_in = cards;
    // The originals stand in the order they were made and the copies in the order of the export,
    // so both are sorted by their first 169 bytes before they are compared.
    auto by_bytes = [](const AddressRecord& x, const AddressRecord& y) {
      return std::string_view(x.bytes().data(), 169) < std::string_view(y.bytes().data(), 169);
    };
    std::sort(sorted_in.begin(), sorted_in.end(), by_bytes);
    std::sort(sorted_back.begin(), sorted_back.end(), by_bytes);
    EXPECT_TRUE(sorted_in == sorted_back);
  }
}
};

}  // namespace exchange_testing
