// The browse's locator: what typing does to the "Find:" field and when and where the list moves.
#include <functional>
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "runtime/clock.h"

namespace {

using namespace runtime::key;

class LocatorTest : public BrowseFixture {
 protected:
  // Thirty cards, so that a jump has a full page below it.
  void make_names() {
    std::vector<std::string> names = {"Adams", "Baker", "Bean", "Brown", "Abcdefghijklmnn", "Abcdefghijklmnp"};
    for (int i = 1; i <= 24; ++i) names.push_back((i < 10 ? "Kent0" : "Kent") + std::to_string(i));
    make_file(names);
  }
  // The page starts with `first`, which is highlighted and shown on the panel.
  std::function<void()> page_at(std::string first) {
    return [this, first] {
      EXPECT_EQ(list_name(1), first);
      EXPECT_EQ(highlighted_row(), 1);
      EXPECT_EQ(panel_last(), first);
    };
  }
  // While the locator waits for the next letter: the list has not moved and the bar is off.
  std::function<void()> still_at(std::string first) {
    return [this, first] {
      EXPECT_EQ(list_name(1), first);
      EXPECT_EQ(highlighted_row(), 0);
    };
  }
  std::function<void()> find_field(std::string text) {
    return [this, text] {
      EXPECT_EQ(find_text(), text);
      EXPECT_EQ(machine.video.cursor_row() + 1, kFindRow);
      EXPECT_EQ(machine.video.cursor_col() + 1, kFindCol + static_cast<int>(text.size()));
    };
  }
};

TEST_F(LocatorTest, TwoQuickLettersMoveTheListOnceAfterThePause) {
  make_names();
  console.text("Be");
  at_wait(still_at("Abcdefghijklmnn"));
  at_wait(find_field("Be"));
  console.advance(LOCATOR_PAUSE);
  at_wait(page_at("Bean"));
  at_wait(find_field("Be"));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(LocatorTest, APauseBetweenTwoLettersMovesTheListTwice) {
  make_names();
  console.text("B");
  console.advance(LOCATOR_PAUSE);
  at_wait(page_at("Baker"));
  console.text("e");
  at_wait(still_at("Baker"));
  at_wait(find_field("Be"));
  console.advance(LOCATOR_PAUSE);
  at_wait(page_at("Bean"));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(LocatorTest, ASixteenthCharacterIsIgnoredAndTheFifteenStillJump) {
  make_names();
  console.text("Abcdefghijklmno");
  // The keyboard buffer holds 15 keystrokes: the 16th comes once the browse has taken those, while
  // the locator still waits for more.
  console.call([] {});
  console.text("z");
  console.advance(LOCATOR_PAUSE);
  at_wait(find_field("Abcdefghijklmno"));
  at_wait(page_at("Abcdefghijklmnp"));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(LocatorTest, BackspaceOnAnEmptyFieldChangesNothingAndOtherKeysClearTheField) {
  make_names();
  std::string before;
  press(kDown);
  at_wait([&] { before = console.dump(); });
  press(kBackspace);
  at_wait([&] {
    EXPECT_EQ(console.dump(), before);
    EXPECT_EQ(highlighted_row(), 2);
  });
  console.text("Kx");
  console.advance(LOCATOR_PAUSE);
  at_wait(find_field("Kx"));
  press(kBackspace);  // takes the x back and jumps for "K"
  console.advance(LOCATOR_PAUSE);
  at_wait(find_field("K"));
  at_wait(page_at("Kent01"));
  press(kDown);  // any key outside the locator clears the field
  at_wait(find_field(""));
  at_wait([&] { EXPECT_EQ(highlighted_row(), 2); });
  press(kTab);  // an unused key reaches the locator: it too clears the field, without a move
  at_wait(find_field(""));
  at_wait([&] {
    EXPECT_EQ(list_name(1), "Kent01");
    EXPECT_EQ(highlighted_row(), 2);
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(LocatorTest, ATextAfterEveryNameLandsOnTheLastCard) {
  make_names();
  console.text("Zz");
  console.advance(LOCATOR_PAUSE);
  at_wait([&] {
    int row = highlighted_row();
    ASSERT_GE(row, 1);
    EXPECT_EQ(list_name(row), "Kent24");
    EXPECT_EQ(panel_last(), "Kent24");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(LocatorTest, TheWaitForTheNextLetterEndsRightAcrossMidnight) {
  make_names();
  console.set_clock(runtime::kHundredthsPerDay - 20);  // the pause runs past midnight
  console.text("B");
  console.advance(LOCATOR_PAUSE - 5);
  at_wait(still_at("Abcdefghijklmnn"));
  console.advance(5);
  at_wait(page_at("Baker"));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

}  // namespace
