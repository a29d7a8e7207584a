/*
 * Checks integer parsing, blank trimming, ASCII-only case changes, case-blind comparison and
 * placeholder formatting.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

TEST(Text, StrToIntReadsDecimalAndHexOrFailsWithTheConversionText) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"42", true, 42},        {"  -7", true, -7},      {"$3D", true, 0x3D},   {"0xff", true, 255},
               {"+0", true, 0},         {"", false, 0},          {"12 ", false, 0},     {"$G1", false, 0},
               {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1}, {"1.5", false, 0}};
  // Leading blanks pass but trailing ones do not; $ and 0x both mark hex; 2147483648 overflows an
  // int while -2147483648 fits.
  for (const auto& c : cases) {
    // The -99 start shows whether a successful parse really stored its value.
    int v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToInt("$=A");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$=A' is not a valid integer value");
  }
}

TEST(Text, TrimAndCaseTouchOnlyBlanksAndAsciiLetters) {
  // The trailing \x01 is removed as well, so it counts as a blank here.
  EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \n"), "  a");
  EXPECT_EQ(UpperCase("ab\xe0z"), "AB\xe0Z");
  EXPECT_TRUE(SameText("Content-Type", "CONTENT-type"));
  EXPECT_FALSE(SameText("a", "ab"));
}

TEST(Text, FormatTextsFillsEachPlaceholderInTurn) {
  EXPECT_EQ(FormatTexts("Resolving hostname %s.", {"x"}), "Resolving hostname x.");
  // A placeholder with no argument left becomes empty, %% gives one %, and arguments beyond the
  // placeholders are dropped.
  EXPECT_EQ(FormatTexts("%s-%s", {"a"}), "a-");
  EXPECT_EQ(FormatTexts("100%% %s", {"a", "b"}), "100% a");
  EXPECT_EQ(Format("Socket Error # %d\r\n%s", 10061, "Connection refused."),
            "Socket Error # 10061\r\nConnection refused.");
}
