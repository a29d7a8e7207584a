/*
 * Checks the conversions between single-byte Windows code pages, UTF-16 and UTF-8. Every byte must
 * survive a round trip through Unicode, and characters a page lacks become one "?" each. Invalid
 * UTF-8 becomes U+FFFD, with one mark for each bad byte.
 */
#include "app/CodePageText.h"

#include <gtest/gtest.h>

namespace {
// Every byte value from 0 to 255 in order, NUL included, which std::string holds.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}
}  // namespace

TEST(CodePageText, EveryByteOfEverySingleBytePageSurvivesTheRoundTrip) {
  for (int page : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257}) {
    ASSERT_NE(SingleBytePageTable(page), nullptr) << page;
    const std::u16string text = SingleByteToUnicode(AllBytes(), page);
    ASSERT_EQ(text.size(), 256u);
    // The identity holds only if each of the 256 bytes, undefined ones too, maps to its own UTF-16
    // unit.
    EXPECT_EQ(UnicodeToSingleByte(text, page), AllBytes()) << page;
  }
  // Pages outside the table, such as 932 and 1258, return null.
  EXPECT_EQ(SingleBytePageTable(932), nullptr);
  EXPECT_EQ(SingleBytePageTable(1258), nullptr);
}

TEST(CodePageText, PagesMapToTheirCharacters) {
  EXPECT_EQ(SingleByteToUnicode("\xCF\xEE\xF7\xF2\xE0\xB8\x88", 1251), u"Почтаё€");
  EXPECT_EQ(SingleByteToUnicode("\x98", 1251), u"\u0098");  // undefined in 1251, still kept
  EXPECT_EQ(SingleByteToUnicode("\x80\xE9\x81", 1252), u"€é\u0081");
  EXPECT_EQ(SingleByteToUnicode("\xB9", 1250), u"ą");
  EXPECT_EQ(SingleByteToUnicode("\xE0", 1255), u"א");
  EXPECT_EQ(UnicodeToSingleByte(u"Почта", 1251), "\xCF\xEE\xF7\xF2\xE0");
}

TEST(CodePageText, WhatThePageCannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(UnicodeToSingleByte(u"aé€b", 1251), "a?\x88" "b");
  EXPECT_EQ(UnicodeToSingleByte(u"Жx", 1252), "?x");
  // A surrogate pair is one character, so it gives one "?", not two.
  EXPECT_EQ(UnicodeToSingleByte(u"a\U0001F600b", 1251), "a?b");  // one character, one mark
  EXPECT_EQ(UnicodeToSingleByte(u"a\xD800z", 1251), "a?z");      // a lone surrogate
}

TEST(CodePageText, Utf8ConvertsBothWaysAndMarksInvalidBytes) {
  const std::string utf8 = "aПё€\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(utf8), u"aПё€\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8);
  EXPECT_EQ(Utf8ToUtf16("a\xFFz"), u"a\uFFFDz");
  // Each byte of an overlong, surrogate or truncated sequence gets its own U+FFFD, so the count of
  // marks equals the count of bad bytes.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
  // A lone surrogate becomes the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}
