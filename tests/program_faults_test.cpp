// The whole program on the headless console under failing disk calls: every call of a store from
// the form (an add, a change, a delete: from the Ok key until the program waits again) and of the
// start-up's open and key rebuild fails in turn, once and from that call on. The form reports a
// failed store in its title bar and keeps the typed card on the screen, where another Ok stores it
// once the fault is gone; a card it reports stored is in the file; a failed start stops with a disk
// error, never with a verdict on a good file. Afterwards the file is whole and no committed card is
// lost or stored twice.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/headless.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "fault_sweep.h"
#include "headless_fixture.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace {

using namespace fault_sweep;
using namespace runtime::key;

constexpr int kCards = 30;

// One start of the whole program on the headless console, with a machine, console and runtime of
// its own and the globals as at a fresh start; the scripted user answers what the screen shows.
struct Program {
  pc::Machine machine;
  console::HeadlessConsole console{machine};
  runtime::Runtime rt{machine, console};

  Program() { reset_program(); }
  ~Program() {
    close_address_file();
    reset_program();
  }

  void press(int code) { console.key(runtime::keystroke_of(code).value_or(pc::Keystroke{})); }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
  }
  void type(std::string_view text) { console.text(text); }
  // Runs f once the program waits for the next key, after everything scripted before it.
  void at_wait(std::function<void()> f) {
    console.advance(1);
    console.call(std::move(f));
  }
  // Runs the program to its end; false when it was still waiting when the script ran out.
  bool run() {
    try {
      rt.run(KESTROVA);
      return true;
    } catch (const console::HeadlessConsole::ScriptEnd&) {
      return false;
    }
  }

  std::string status() const { return std::string(runtime::trim(console.text_at(4, 26, 30))); }
  bool form_open() const { return console.text_at(20, 28, 9) == "   Ok    "; }
  bool stopped() const { return console.dump().find("Program Stop") != std::string::npos; }
};

// What the user saw when the program came back from the store.
struct Seen {
  bool form_open = false, stopped = false, stored_on_retry = false, rebuilt = false;
  std::string status, screen;
  OnDisk file;  // the file at that moment
};

class ProgramFaultsTest : public ::testing::TestWithParam<Start>, protected WorkingDirectory {
 protected:
  ProgramFaultsTest() {
    {
      Program maker;
      starting = make_start_files(maker.rt, GetParam(), kCards, true);
    }
    vfs.emplace();
  }
  ~ProgramFaultsTest() override {
    program.reset();
    vfs.reset();
    tally.record();
  }

  Program& fresh_program() {
    program.reset();
    program.emplace();
    return *program;
  }

  // A store through the form: `keys` opens the form and types, `accept` stores. The window runs
  // from the store's key until the program waits again; the user then answers what the screen
  // shows, and after a failure presses `accept` again once the fault is gone.
  Operation form_store(const std::function<void(Program&)>& keys, int accept) {
    auto expected = std::make_shared<OnDisk>();
    auto seen = std::make_shared<Seen>();
    auto before = std::make_shared<OnDisk>();
    auto ended = std::make_shared<bool>(false);
    return Operation{
        [this] { fresh_copy(kStartFile, kAddressFile); },
        [=, this](Window& window) {
          Program& p = fresh_program();
          *seen = Seen{};
          keys(p);
          p.at_wait([=, &window] {
            change_elsewhere(kAddressFile);
            *before = on_disk(kAddressFile);
            window.open();
          });
          p.press(accept);
          p.at_wait([=, &p, &window] {
            window.close();
            seen->form_open = p.form_open();
            seen->stopped = p.stopped();
            seen->status = p.status();
            seen->screen = p.console.dump();
            seen->file = on_disk(kAddressFile);
            if (seen->stopped || !seen->form_open) {
              p.press(kEsc);
              return;
            }
            p.press(accept);
            p.at_wait([=, &p] {
              seen->stored_on_retry = !p.form_open() && !p.stopped();
              if (p.form_open()) p.press(f(7));
              p.press(kEsc);
            });
          });
          *ended = p.run();
        },
        [=, this](const std::optional<std::string>& fault) {
          EXPECT_TRUE(*ended) << "the program was still waiting at the end of the script:\n" << program->console.dump();
          const bool reported_stored = !seen->form_open;
          EXPECT_EQ(seen->file.integrity, "ok");
          tally.cards_checked += static_cast<int>(seen->file.cards.size());
          if (!fault) {
            ASSERT_TRUE(reported_stored && !seen->stopped) << seen->screen;
            *expected = seen->file;
            EXPECT_NE(card_difference(before->cards, expected->cards), "") << "the clean run changed nothing";
          } else if (reported_stored) {
            // A stop prompt may follow a store the form reported, when the browse's next read fails.
            EXPECT_EQ(card_difference(expected->cards, seen->file.cards), "") << "reported stored, but not in the file";
          } else {
            ++tally.refused;
            EXPECT_FALSE(seen->stopped) << "the program stopped with the typed card on the form:\n" << seen->screen;
            EXPECT_TRUE(seen->status.ends_with(": card not stored") || seen->status.ends_with(": card not deleted"))
                << seen->screen;
            EXPECT_EQ(card_difference(before->cards, seen->file.cards), "") << "reported not stored, but in the file";
            EXPECT_TRUE(seen->stored_on_retry) << "Ok once the fault is gone did not store";
          }
          program.reset();
          OnDisk after = on_disk(kAddressFile);
          EXPECT_EQ(after.integrity, "ok");
          EXPECT_EQ(card_difference(expected->cards, after.cards), "");
          EXPECT_EQ(after.holds, 0);
          tally.cards_checked += static_cast<int>(after.cards.size());
        }};
  }

  // The start-up on the file `from`: the window runs from the start until the program first waits.
  // A failure must stop the program with a disk error; a start once the fault is gone shows the
  // cards and leaves them as they were.
  Operation start_up(const char* from) {
    const bool stale = std::string(from) == kStaleFile;
    auto seen = std::make_shared<Seen>();
    auto ended = std::make_shared<bool>(false);
    return Operation{
        [from] { fresh_copy(from, kAddressFile); },
        [=, this](Window& window) {
          Program& p = fresh_program();
          *seen = Seen{};
          p.console.on_present([=, &p] {
            if (p.console.line(25).find("Rebuilding Key Files For LAST") != std::string::npos) seen->rebuilt = true;
          });
          p.at_wait([=, &p, &window] {
            window.close();
            seen->stopped = p.stopped();
            seen->screen = p.console.dump();
            p.press(kEsc);
          });
          window.open();
          *ended = p.run();
          window.close();
        },
        [=, this](const std::optional<std::string>& fault) {
          EXPECT_TRUE(*ended) << program->console.dump();
          std::string fatal = program->rt.fatal_message();
          program.reset();
          EXPECT_TRUE(fault || !seen->stopped) << seen->screen;
          EXPECT_TRUE(fault || seen->rebuilt == stale) << "rebuilt: " << seen->rebuilt;
          EXPECT_TRUE(stale || !seen->rebuilt) << "a good file's key was rebuilt";
          if (seen->stopped) {
            ++tally.refused;
            EXPECT_TRUE(fatal.find("DISK READ OR WRITE ERROR") != std::string::npos ||
                        fatal.find("DISK FULL") != std::string::npos)
                << "stopped with: " << fatal;
            Program& again = fresh_program();
            again.at_wait([&] {
              EXPECT_FALSE(again.stopped()) << again.console.dump();
              EXPECT_NE(again.console.dump().find("Name0001"), std::string::npos) << again.console.dump();
              again.press(kEsc);
            });
            EXPECT_TRUE(again.run());
            program.reset();
          }
          OnDisk after = on_disk(kAddressFile);
          EXPECT_EQ(after.integrity, "ok");
          EXPECT_EQ(card_difference((stale ? starting.stale : starting.start).cards, after.cards), "");
          EXPECT_EQ(after.holds, 0);
          tally.cards_checked += static_cast<int>(after.cards.size());
        }};
  }

  // The sweep of one operation, with faults of one call and from that call on; some of them must
  // have made it fail, or the sweep missed the operation.
  void sweep_both_ways(const Operation& op) {
    sweep(*vfs, op, tally);
    if (!HasFailure()) sweep(*vfs, op, tally, true);
    EXPECT_GT(tally.refused, 0);
  }

  std::optional<fault_vfs::FaultVfs> vfs;
  std::optional<Program> program;
  StartFiles starting;  // as the disk holds them
  Tally tally;
};
INSTANTIATE_TEST_SUITE_P(Starts, ProgramFaultsTest, testing::Values(Start::kCheckpointed, Start::kLongLog),
                         start_name);

TEST_P(ProgramFaultsTest, AnAddFromTheFormFailsCleanlyAtEveryCall) {
  sweep_both_ways(form_store(
      [](Program& p) {
        p.press(kIns);
        p.type("Newcomer");
        p.press(kEnter);
        p.type("Ann");
      },
      f(2)));
}

TEST_P(ProgramFaultsTest, AChangeFromTheFormFailsCleanlyAtEveryCall) {
  sweep_both_ways(form_store(
      [](Program& p) {
        p.press(kEnter);
        p.keys({kDown, kDown, kDown});
        p.type("Shelbyville");
      },
      f(2)));
}

// After a failed delete the form waits at the confirmation again, where Enter deletes.
TEST_P(ProgramFaultsTest, ADeleteFromTheFormFailsCleanlyAtEveryCall) {
  sweep_both_ways(form_store([](Program& p) { p.press(kDel); }, kEnter));
}

TEST_P(ProgramFaultsTest, TheStartFailsCleanlyAtEveryCall) { sweep_both_ways(start_up(kStartFile)); }

// The start on a file whose key index is gone: the file manager rebuilds it ("Rebuilding Key
// Files") and opens the file again.
TEST_P(ProgramFaultsTest, TheKeyRebuildAtTheStartFailsCleanlyAtEveryCall) { sweep_both_ways(start_up(kStaleFile)); }

}  // namespace
