// The form's write step against another station on the same file: a card changed meanwhile (also
// to a version with the same checksum) is shown again and nothing is overwritten; a card removed
// meanwhile is added anew by a change and counts as deleted by a delete (on every engine, so across
// computers too); a key the file refuses and a file another station keeps busy leave the typed card
// on the form.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "form_fixture.h"
#include "ordinary_user.h"
#include "runtime/errors.h"

namespace {

using namespace runtime::key;

class FormWriteTest : public FormFixture {
 protected:
  // Into City of the card the form shows (Last, First, Street, City).
  void to_city() { keys({kDown, kDown, kDown}); }

  static std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in the working directory, sorted.
  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The conflicts with another station, on each engine.
class FormConflictTest : public FormWriteTest, public testing::WithParamInterface<Engine> {
 protected:
  FormConflictTest() : engine(GetParam()) {}
  EngineChoice engine;
};
INSTANTIATE_TEST_SUITE_P(Engines, FormConflictTest, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

TEST_P(FormConflictTest, ACardChangedElsewhereShowsTheirVersionDropsTheEditsAndTheNextStoreWrites) {
  make_file(numbered(2));
  int beeps = 0;
  press(kEnter);
  to_city();
  type("Mine");
  at_wait([&] {
    station().get(cards[0].record);
    other_buffer.FIRST = "Theirs";
    other_buffer.CITY = "There";
    station().put();
    ASSERT_EQ(rt.error_code(), 0);
    beeps = console.beeps();
  });
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Changed by another station");
    EXPECT_EQ(console.beeps(), beeps + 1);
    EXPECT_EQ(console.text_at(9, 46, 15), "Theirs         ");
    EXPECT_EQ(console.text_at(11, 46, 15), "There          ");
    EXPECT_EQ(selected_row(), 8);
    EXPECT_EQ(card_number(cards[0].record).CITY.trimmed(), "There");
  });
  press(kDown);
  at_wait([&] { EXPECT_EQ(status(), "Editing an existing record"); });  // the message held one entry
  keys({kDown, kDown});
  type("Ours");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  AddressRecord stored = card_number(cards[0].record);
  EXPECT_EQ(stored.FIRST.trimmed(), "Theirs");
  EXPECT_EQ(stored.CITY.trimmed(), "Ourse");  // "Ours" typed over "There"
  EXPECT_EQ(file_names().size(), 2u);
}

TEST_P(FormConflictTest, AnotherVersionWithTheSameChecksumIsStillCaught) {
  make_file(numbered(2));
  station().get(cards[0].record);
  other_buffer.NOTES = "x       y";
  station().put();
  AddressRecord mine = card_number(cards[0].record);
  AddressRecord theirs = mine;
  theirs.NOTES = "y       x";  // the same bytes eight places apart, swapped
  ASSERT_EQ(CKSUM(mine.bytes(), 169), CKSUM(theirs.bytes(), 169));
  ASSERT_FALSE(mine == theirs);

  press(kEnter);
  to_city();
  type("Mine");
  at_wait([&] {
    station().get(cards[0].record);
    other_buffer = theirs;
    station().put();
    ASSERT_EQ(rt.error_code(), 0);
  });
  press(f(2));
  at_wait([&] {
    EXPECT_EQ(status(), "Changed by another station");
    EXPECT_EQ(console.text_at(16, 46, 9), "y       x");
    EXPECT_EQ(card_number(cards[0].record), theirs);
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(card_number(cards[0].record), theirs);
}

TEST_P(FormConflictTest, AChangeOfACardRemovedElsewhereIsAddedAsANewCard) {
  make_file(numbered(2));
  press(kEnter);
  to_city();
  type("Kept");
  at_wait([&] {
    station().get(cards[0].record);
    station().remove();
    ASSERT_EQ(rt.error_code(), 0);
  });
  press(f(2));
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(panel_last(), "Name01");
    EXPECT_EQ(panel(10, 46, 15), "Kept");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  std::vector<AddressRecord> all = file_cards();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].LAST.trimmed(), "Name01");
  EXPECT_EQ(all[0].CITY.trimmed(), "Kept");
  station().get(cards[0].record);
  EXPECT_EQ(rt.error_code(), runtime::error::kRecordNotFound);  // a new number; the old one is gone
}

TEST_P(FormConflictTest, DeletingACardRemovedElsewhereCompletesAndTheBrowseReloads) {
  make_file(numbered(3));
  press(kDel);
  at_wait([&] {
    station().get(cards[0].record);
    station().remove();
    ASSERT_EQ(rt.error_code(), 0);
  });
  press(kEnter);
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(list_names()[0], "Name02");
    EXPECT_EQ(list_names()[2], "");
  });
  press(kEsc);
  EXPECT_EQ(rt.run(CARDLIST), runtime::error::kNormalEnd);  // no fatal stop
  EXPECT_TRUE(console.script_done());
  EXPECT_TRUE(rt.fatal_message().empty());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name02", "Name03"}));
}

// A file whose key refuses equal last names: the address key admits them, so only such a file
// reaches the duplicate-key path.
class DuplicateKeyTest : public FormFixture {
 protected:
  DuplicateKeyTest() {
    declaration = address_declaration();
    declaration.key_attributes = 0x20;
    use_address_declaration(declaration);
  }
  std::vector<std::string> names_and_firsts() {
    AddressRecord buffer;
    runtime::KeyedFile reader(rt, kAddressFileName, declaration, buffer.bytes());
    reader.open_shared();
    EXPECT_EQ(rt.error_code(), 0);
    std::vector<std::string> out;
    reader.set_start();
    for (reader.next(); rt.error_code() == 0; reader.next())
      out.push_back(std::string(buffer.LAST.trimmed()) + "/" + std::string(buffer.FIRST.trimmed()));
    return out;
  }
  runtime::FileDeclaration declaration;
};

TEST_F(DuplicateKeyTest, ARefusedKeyShowsTheMessageAndKeepsTheTypedCardForCorrection) {
  make_file({"Smith"});
  press(kIns);
  type("Smith");
  press(kEnter);
  type("Ann");
  press(kEnter);
  at_wait([] {});  // the keyboard buffer holds 15 keystrokes
  type("1 High St");
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "This key already exists");
    EXPECT_EQ(selected_row(), 8);
    EXPECT_EQ(console.text_at(8, 46, 15), "Smith          ");
    EXPECT_EQ(console.text_at(9, 46, 15), "Ann            ");
    EXPECT_EQ(console.text_at(10, 46, 15), "1 High St      ");
    EXPECT_EQ(names_and_firsts(), (std::vector<std::string>{"Smith/#0"}));
  });
  keys({kRight, kRight});
  type("y");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  // The same refusal when a change gives a card a name another card has.
  press(kHome);
  press(kEnter);
  type("Smith");
  press(f(2));
  at_wait([&] { EXPECT_EQ(status(), "This key already exists"); });
  press(f(7));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(names_and_firsts(), (std::vector<std::string>{"Smith/#0", "Smyth/Ann"}));
}

TEST_F(FormWriteTest, AFileAnotherProgramKeepsBusyLeavesTheCardOnTheFormForAnotherTry) {
  make_file(numbered(1));
  sqlite3* other = nullptr;
  press(kIns);
  type("Patient");
  at_wait([&] {
    ASSERT_EQ(sqlite3_open(kAddressFileName, &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  });
  press(f(2));  // waits out the file's busy time-out, then gives up without losing the card
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "File busy: card not stored");
    EXPECT_EQ(console.text_at(8, 46, 7), "Patient");
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "Patient"}));
}

// The disk refuses the program's writes while the file-size limit forbids writing past the first
// byte: SQLite's writes then fail (EFBIG), which the keyed-file service reports as a disk error.
class DiskRefusing {
 public:
  DiskRefusing() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved_;
    tiny.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~DiskRefusing() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  DiskRefusing(const DiskRefusing&) = delete;
  DiskRefusing& operator=(const DiskRefusing&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(FormWriteTest, AFailedDiskWriteLeavesTheCardOnTheFormAndAStoreAfterwardsWrites) {
  make_file(numbered(1));
  std::unique_ptr<DiskRefusing> full;
  press(kIns);
  type("Hopeful");
  press(kEnter);
  type("Ann");
  at_wait([&] { full = std::make_unique<DiskRefusing>(); });
  press(f(2));
  std::string shown_status, shown_first;
  at_wait([&] {
    full.reset();
    shown_status = status();
    shown_first = console.text_at(9, 46, 3);
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(shown_status, "Disk error: card not stored") << rt.fatal_message();
  EXPECT_EQ(shown_first, "Ann");
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Hopeful", "Name01"}));
}

// A file this user may read but not write, as an ordinary user: the browse and the locator work,
// the form opens, and a change, a delete and an add each say "READ ONLY" in the title bar with a
// beep and keep the typed card; the file's bytes and the directory's listing stay as they were.
TEST_F(FormWriteTest, AFileThisUserMayOnlyReadSaysReadOnlyAndKeepsTheTypedCard) {
  struct Case {
    const char* name;
    mode_t file_mode, directory_mode;
  };
  for (Case c : {Case{"a read-only file", 0444, 0777}, Case{"a read-only directory", 0666, 0555}}) {
    SCOPED_TRACE(c.name);
    chmod(".", 0700);
    std::filesystem::remove("LAST.dat");
    cards.clear();
    make_file(numbered(3));
    address_file().close();
    chmod("LAST.dat", c.file_mode);
    chmod(".", c.directory_mode);
    const std::vector<std::string> names_before = listing();
    const std::string bytes_before = bytes_of("LAST.dat");
    OrdinaryUser user([&] {
      std::string wrong;
      auto expect = [&](bool ok, const std::string& what) {
        if (!ok) wrong += what + "; ";
      };
      address_file().open_shared();
      if (rt.error_code() != 0) return "open: " + rt.error_text();
      int beeps = 0;
      // The locator finds the third card.
      type("Name03");
      press(kEnter);
      type("Zed");
      at_wait([&] { beeps = console.beeps(); });
      press(f(2));
      at_wait([&] {
        expect(form_open() && status() == "READ ONLY: card not stored", "a change: " + status());
        expect(console.beeps() == beeps + 1, "a change: no beep");
        expect(console.text_at(8, 46, 6) == "Zede03", "a change: the typed card went");
        beeps = console.beeps();
      });
      press(f(7));
      press(kDel);
      press(kEnter);
      at_wait([&] {
        expect(form_open() && status() == "READ ONLY: card not deleted", "a delete: " + status());
        expect(console.beeps() == beeps + 1, "a delete: no beep");
        expect(console.text_at(8, 46, 6) == "Name03", "a delete: the card went");
      });
      press(kEsc);
      press(kIns);
      type("Newbie");
      press(f(2));
      at_wait([&] {
        expect(form_open() && status() == "READ ONLY: card not stored", "an add: " + status());
        expect(console.text_at(8, 46, 6) == "Newbie", "an add: the typed card went");
      });
      press(f(7));
      press(kCtrlPgUp);
      at_wait([&] {
        const std::vector<std::string> shown = list_names();
        expect(shown[0] == "Name01" && shown[2] == "Name03" && shown[3].empty(),
               "the list afterwards: " + shown[0] + "," + shown[2] + "," + shown[3]);
      });
      press(kEsc);
      run_browse();
      expect(console.script_done() && rt.fatal_message().empty(), "the program stopped: " + rt.fatal_message());
      if (listing() != names_before) wrong += "files made beside it; ";
      address_file().close();
      return wrong;
    });
    const std::string wrong = user.result();
    if (wrong == OrdinaryUser::kCannotDropPrivileges) GTEST_SKIP() << wrong;
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(listing(), names_before);
    EXPECT_TRUE(bytes_of("LAST.dat") == bytes_before) << "the file changed";
  }
  chmod(".", 0700);
}

// A delete the disk refused waits at its confirmation again: the next Enter deletes.
TEST_F(FormWriteTest, AFailedDeleteWaitsAtItsConfirmationAndEnterDeletesAfterwards) {
  make_file(numbered(2));
  std::unique_ptr<DiskRefusing> full;
  press(kDel);
  at_wait([&] { full = std::make_unique<DiskRefusing>(); });
  press(kEnter);
  std::string shown_status;
  at_wait([&] {
    full.reset();
    shown_status = status();
    EXPECT_TRUE(form_open());
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "Name02"}));
  });
  press(kEnter);
  at_wait([&] { EXPECT_FALSE(form_open()) << console.dump(); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(shown_status, "Disk error: card not deleted") << rt.fatal_message();
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name02"}));
}

TEST_F(FormWriteTest, AWriteFailureNothingCanMendStopsThroughTheStopPrompt) {
  make_file(numbered(1));
  press(kIns);
  type("Doomed");
  at_wait([&] {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(kAddressFileName, &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TRIGGER refuse BEFORE INSERT ON cards BEGIN SELECT RAISE(ABORT, 'no'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
  });
  press(f(2));
  std::string prompt;
  at_wait([&] { prompt = console.dump(); });
  press(kEsc);
  EXPECT_EQ(rt.run(CARDLIST), runtime::error::kUserStop);
  EXPECT_NE(prompt.find("Program Stop  'DATA FILE IS DAMAGED"), std::string::npos) << prompt;
  EXPECT_NE(rt.fatal_message().find("DATA FILE IS DAMAGED"), std::string::npos);
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01"}));
}

}  // namespace
