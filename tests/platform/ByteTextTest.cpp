/*
 * Tests the byte-string helpers in platform/ByteText.h: trimming, ASCII-only case rules, code-page
 * aware searching and character lengths, three strictness levels of integer parsing, cursor
 * functions that consume a string_view from the front, and placeholder formatting. Each search or
 * length call is given the code page number, and the multibyte rules only apply for pages that
 * have lead bytes or are UTF-8.
 */
#include "platform/ByteText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pochta;

// The cases show that control bytes count as blanks, not just space: \x01 is trimmed from the
// right.
TEST(ByteText, TrimsCutOnlyBlanksAndReturnViewsIntoTheText) {
  struct Case {
    std::string_view text, both, left, right;
  } cases[] = {
      {"\t\r\n x y \x01", "x y", "x y \x01", "\t\r\n x y"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      // 0x7F and bytes above 127 are characters of the code page, not blanks.
      {"\x7f a\xa0", "\x7f a\xa0", "\x7f a\xa0", "\x7f a\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.both) << c.text;
    EXPECT_EQ(TrimLeft(c.text), c.left) << c.text;
    EXPECT_EQ(TrimRight(c.text), c.right) << c.text;
  }
  const std::string_view text = "  abc ";
  // The result is a view into the input, not a copy: its data pointer lies two bytes past the
  // start.
  EXPECT_EQ(Trim(text).data(), text.data() + 2);
}

TEST(ByteText, CaseRulesTouchAsciiLettersOnly) {
  // 0xE0 and 0xC0 are one letter in two cases in code page 1252; no rule here folds them.
  EXPECT_EQ(UpperCase("ab\xe0z@["), "AB\xe0Z@[");
  EXPECT_EQ(LowerCase("AB\xc0Z@["), "ab\xc0z@[");
  EXPECT_TRUE(EqualsNoCase("Content-Type", "CONTENT-type"));
  // Bytes above 127 never fold, so these two differ.
  EXPECT_FALSE(EqualsNoCase("\xe0", "\xc0"));
  EXPECT_FALSE(EqualsNoCase("a", "ab"));
  // '@' and '`' differ from 'A' and 'a' by the case bit alone.
  EXPECT_FALSE(EqualsNoCase("@", "`"));
  EXPECT_TRUE(StartsWithNoCase("Subject: x", "SUBJECT:"));
  EXPECT_FALSE(StartsWithNoCase("Sub", "Subject"));

  // For FindNoCase, an empty sought is found at from while from is at most the size, and npos past
  // that; a sought longer than the text gives npos.
  struct Case {
    std::string_view text, sought;
    std::size_t from, at;
  } cases[] = {
      {"aXbxc", "x", 0, 1},    {"aXbxc", "x", 2, 3},  {"abc", "BC", 0, 1},      {"abc", "", 2, 2},
      {"abc", "", 4, npos},    {"abc", "abcd", 0, npos}, {"\xe0\xc0", "\xc0", 0, 1}, {"", "a", 0, npos},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNoCase(c.text, c.sought, c.from), c.at) << c.text << " / " << c.sought;
}

TEST(ByteText, SearchesInADoubleBytePageMatchOnlyAtCharacterStarts) {
  // In code page 932, 0x82 0x61 and 0x81 0x5C are single characters.
  const std::string_view text = "\x82" "a" "a" "\x81\\" "\\";
  struct Case {
    std::string_view text, sought;
    int page;
    std::size_t at;
  } cases[] = {
      {text, "a", 1252, 1},
      {text, "a", 932, 2},
      {text, "\\", 1252, 4},
      {text, "\\", 932, 5},
      {text, "a\x81", 932, 2},
      {text, "z", 932, npos},
      {text, "", 932, 0},
      // A lead byte at the very end, or before a byte that cannot trail it, stands alone.
      {"ab\x82", "\x82", 932, 2},
      {"a\x82\"b", "\"", 932, 2},
      // A single-byte page has no lead bytes.
      {"\x82" "a", "a", 1251, 1},
  };
  // Only the start of a match must be a character start: "a\x81" matches at 2 although it ends on
  // the lead byte of the next character. "ab\x82" finds the final lead at 2, and in "a\x82\"b" the
  // quote cannot trail, so it is found at 2.
  for (const auto& c : cases) EXPECT_EQ(Find(c.text, c.sought, c.page), c.at) << c.sought << " in " << c.page;

  // In 932 the backslash at 4 is a trail byte and is skipped, so the match is at 5; 1252 has no
  // trails and finds it at 4.
  EXPECT_EQ(FindAnyOf(text, "@\\", 932), 5u);
  EXPECT_EQ(FindAnyOf(text, "@\\", 1252), 4u);
  EXPECT_EQ(FindAnyOf(text, "@", 932), npos);
  EXPECT_EQ(CharLength(text, 0, 932), 2u);
  EXPECT_EQ(CharLength(text, 0, 1252), 1u);
  // 0x3F cannot trail 0x95 in 932, and a lead with nothing after it in 936 stands alone; both give
  // length 1 so a walk still advances.
  EXPECT_EQ(CharLength("\x95\x3f", 0, 932), 1u);
  EXPECT_EQ(CharLength("\x95", 0, 936), 1u);
}

// Every broken, cut-short or out-of-range sequence gives 1, so any walk moves at least one byte.
// Only empty text gives 0, and single-byte pages always give 1.
TEST(ByteText, CharLengthKnowsEachMultibytePage) {
  struct Case {
    std::string_view text;
    int page;
    std::size_t length;  // of the character at 0
  } cases[] = {
      {"a", 65001, 1},
      {"\xD0\x9F", 65001, 2},                 // Cyrillic
      {"\xE6\x97\xA5", 65001, 3},             // CJK
      {"\xF0\x9F\x98\x80", 65001, 4},         // an emoji
      {"\xF0\x9F\x98", 65001, 1},             // cut short
      {"\xE6\x97" "a", 65001, 1},              // broken by an ASCII byte
      {"\xC0\xAF", 65001, 1},                  // overlong
      {"\xED\xA0\x80", 65001, 1},              // a surrogate
      {"\xF4\x90\x80\x80", 65001, 1},          // past U+10FFFF
      {"\x9F", 65001, 1},                      // a stray continuation byte
      {"\xC6\xFC", 20932, 2},
      {"\x8E\xB1", 20932, 2},                  // half-width katakana
      {"\x8F\xB0\xA1", 20932, 3},              // JIS X 0212
      {"\x8F\xB0", 20932, 1},
      {"\x94\x39\xFC\x36", 54936, 4},
      {"\xD6\xD0", 54936, 2},
      {"\x94\x39", 54936, 1},
      {"\x95\x5C", 932, 2},
      {"\xD0\x9F", 1251, 1},
      {"", 65001, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CharLength(c.text, 0, c.page), c.length) << c.page << " " << c.text;
}

TEST(ByteText, CutsAndSearchesUnderUtf8KeepCharactersWhole) {
  // "aП日😀" then a stray continuation byte and "b": starts at 0, 1, 3, 6, 10, 11.
  const std::string_view text = "a\xD0\x9F\xE6\x97\xA5\xF0\x9F\x98\x80\x9F" "b";
  // Each entry is the last character start at or before the limit: limit 8 lies inside the
  // four-byte character at 6, giving 6; the stray byte at 10 is its own start; 12, the size, is a
  // boundary.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 12};
  for (std::size_t limit = 0; limit <= text.size(); ++limit)
    EXPECT_EQ(CharBoundaryAtOrBefore(text, limit, 65001), expected[limit]) << limit;
  // A limit past the end clamps to the size.
  EXPECT_EQ(CharBoundaryAtOrBefore(text, 100, 65001), text.size());
  EXPECT_EQ(CharBoundaryAtOrBefore(text, 2, 1251), 2u);
  // Limit 3 falls on the trail of the character that starts at 2.
  EXPECT_EQ(CharBoundaryAtOrBefore("\x95\x5C\x95\x5C", 3, 932), 2u);

  // A continuation byte sought is found only where it stands alone.
  EXPECT_EQ(Find(text, "\x9F", 65001), 10u);
  // In 1251 every byte is a character, so the 0x9F inside П at 2 is found.
  EXPECT_EQ(Find(text, "\x9F", 1251), 2u);
  EXPECT_EQ(Find(text, "\xE6\x97\xA5", 65001), 3u);
  // 0x98 and 0x9F occur inside the emoji, but not as character starts; the stray byte at 10 is the
  // first that counts.
  EXPECT_EQ(FindAnyOf(text, "\x98\x9F", 65001), 10u);
  EXPECT_EQ(FindAnyOf(text, "b\xF0", 65001), 6u);
}

// The minimum is written -2147483647 - 1 because the literal 2147483648 is not an int.
// ParseDecimal accepts it although its magnitude exceeds the maximum.
TEST(ByteText, ParseDecimalTakesOneSignAndDigitsWithinInt) {
  struct Case {
    std::string_view text;
    std::optional<int> value;
  } cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1:30", std::nullopt},
      {"$1F", std::nullopt},
      {"0x1F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

// Spaces may lead but a tab may not, and nothing may trail. The sign comes before "$" or "0x".
// "-$80000000" gives the minimum while "$80000000" overflows, so hex is range-checked as a signed
// magnitude, not as a bit pattern.
TEST(ByteText, ParseDecimalOrHexAlsoTakesLeadingBlanksAndHexadecimal) {
  struct Case {
    std::string_view text;
    std::optional<int> value;
  } cases[] = {
      {"  -7", -7},
      {"$3D", 0x3D},
      {"0xff", 255},
      {"0XFF", 255},
      {"-$10", -16},
      {"-2147483648", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$80000000", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"$-1", std::nullopt},
      {"+-1", std::nullopt},
      {"\t1", std::nullopt},
      {"12 ", std::nullopt},
      {"$G1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalOrHex(c.text), c.value) << c.text;

  // The Require forms return the value, or throw ConvertError quoting the input text.
  EXPECT_EQ(RequireDecimalOrHex("$3D"), 0x3D);
  try {
    RequireDecimalOrHex("$=A");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$=A' is not a valid integer value");
  }
}

// No sign, blanks or prefix are taken, and "25O" ends in the letter O, not a zero.
TEST(ByteText, ParseDigitsTakesDigitsAlone) {
  struct Case {
    std::string_view text;
    std::optional<int> value;
  } cases[] = {
      {"250", 250},           {"007", 7},         {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"+250", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt},      {"1 ", std::nullopt},
      {"0xFA", std::nullopt}, {"$FA", std::nullopt}, {"", std::nullopt},       {"25O", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDigits(c.text), c.value) << c.text;

  EXPECT_EQ(RequireDigits("12"), 12);
  try {
    RequireDigits("0x7fffffff");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'0x7fffffff' is not a valid integer value");
  }
}

TEST(ByteText, CursorStepsTakeFromTheFront) {
  struct Case {
    std::string_view text, delimiter, taken, left;
  } cases[] = {
      {"a;b;c", ";", "a", "b;c"},   {"abc", ";", "abc", ""},        {"abc", "", "abc", ""},
      {"abc", "bc", "a", ""},       {"a\r\nb", "\r\n", "a", "b"},   {";x", ";", "", "x"},
  };
  // TakeUntil returns the text before the first delimiter and leaves the view just after it. A
  // missing or empty delimiter takes everything and leaves the view empty.
  for (const auto& c : cases) {
    std::string_view in = c.text;
    EXPECT_EQ(TakeUntil(in, c.delimiter), c.taken) << c.text;
    EXPECT_EQ(in, c.left) << c.text;
  }

  std::vector<std::string_view> lines;
  // A line ends at CR LF, a lone CR or a lone LF. In "four\r\r\n" the CR ends "four" and the CR LF
  // then ends an empty line.
  for (std::string_view in = "one\r\ntwo\rthree\n\nfour\r\r\nfive"; !in.empty();) lines.push_back(TakeLine(in));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"one", "two", "three", "", "four", "", "five"}));
  std::string_view last = "end\r\n";
  // A final CR LF is consumed without leaving an empty line behind.
  EXPECT_EQ(TakeLine(last), "end");
  EXPECT_TRUE(last.empty());

  std::string_view in = " \t x ";
  SkipBlanks(in);
  EXPECT_EQ(in, "x ");
}

TEST(ByteText, FormatTextsFillsEachPlaceholderInTurn) {
  EXPECT_EQ(FormatTexts("Resolving hostname %s.", {"x"}), "Resolving hostname x.");
  // A placeholder without an argument becomes empty and a spare argument is dropped; "%%" gives
  // "%", and a trailing lone "%" is kept as is.
  EXPECT_EQ(FormatTexts("%s-%s", {"a"}), "a-");
  EXPECT_EQ(FormatTexts("100%% %s%", {"a", "b"}), "100% a%");
  // Format takes typed arguments, so %d prints the int.
  EXPECT_EQ(Format("Socket Error # %d\r\n%s", 10061, "Connection refused."),
            "Socket Error # 10061\r\nConnection refused.");
}
