// The commands' text in the locale's charset: UTF-8 passed as it is in a UTF-8 locale; in an ASCII
// or Latin-1 one the characters that charset has, the nearest ASCII for the others, and a character
// cut by the stream's buffer still whole.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "app/locale_text.h"

namespace {

// The locale is the environment's, as each test sets it.
class LocaleTextTest : public ::testing::Test {
 protected:
  static bool have(const char* name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return false;
    freelocale(l);
    return true;
  }
};

TEST_F(LocaleTextTest, AsciiLocaleGetsTheNearestAsciiCharacters) {
  setenv("LC_ALL", "C", 1);
  EXPECT_FALSE(exchange::locale_is_utf8());
  struct Case {
    const char* utf8;
    const char* shown;
  };
  const Case cases[] = {
      {"Ashley \xC3\x85" "berg", "Ashley Aberg"},   // Å
      {"Z\xC3\xBC" "rich", "Zurich"},               // ü
      {"\xC3\x86" "beltoft", "AEbeltoft"},          // Æ
      {"plain text", "plain text"},
      {"\xE2\x98\x83 snow", "? snow"},              // a snowman: no ASCII for it
      {"cut \xC3", "cut ?"},                        // no UTF-8: one mark, nothing lost after it
  };
  for (const Case& c : cases) EXPECT_EQ(exchange::in_locale(c.utf8), c.shown) << c.utf8;
}

TEST_F(LocaleTextTest, Latin1LocaleGetsItsOwnBytes) {
  if (!have("en_US.ISO-8859-1")) GTEST_SKIP() << "no Latin-1 locale installed";
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  EXPECT_EQ(exchange::in_locale("\xC3\x85" "berg \xE2\x82\xAC"), "\xC5" "berg EUR");
}

TEST_F(LocaleTextTest, Utf8LocaleKeepsTheTextAsItIs) {
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_TRUE(exchange::locale_is_utf8());
  EXPECT_EQ(exchange::in_locale("\xC3\x85" "berg \xE2\x98\x83"), "\xC3\x85" "berg \xE2\x98\x83");
  exchange::LocaleStream stream(stdout, false);
  EXPECT_EQ(stream.get(), stdout);
}

TEST_F(LocaleTextTest, AStreamConvertsCharactersCutByItsBuffer) {
  setenv("LC_ALL", "C", 1);
  std::FILE* target = std::tmpfile();
  ASSERT_NE(target, nullptr);
  {
    exchange::LocaleStream stream(target, false);
    // A buffer of 4 bytes cuts every second Å between its two bytes.
    ASSERT_EQ(setvbuf(stream.get(), nullptr, _IOFBF, 4), 0);
    for (int i = 0; i < 10; ++i) std::fputs("\xC3\x85.", stream.get());
  }
  std::rewind(target);
  char got[64] = {};
  const size_t read = std::fread(got, 1, sizeof got - 1, target);
  std::fclose(target);
  EXPECT_EQ(std::string(got, read), "A.A.A.A.A.A.A.A.A.A.");
}

}  // namespace
