#include "platform/ByteText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pochta;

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
  EXPECT_EQ(Trim(text).data(), text.data() + 2);
}

TEST(ByteText, CaseRulesTouchAsciiLettersOnly) {
  // 0xE0 and 0xC0 are one letter in two cases in code page 1252; no rule here folds them.
  EXPECT_EQ(UpperCase("ab\xe0z@["), "AB\xe0Z@[");
  EXPECT_EQ(LowerCase("AB\xc0Z@["), "ab\xc0z@[");
  EXPECT_TRUE(EqualsNoCase("Content-Type", "CONTENT-type"));
  EXPECT_FALSE(EqualsNoCase("\xe0", "\xc0"));
  EXPECT_FALSE(EqualsNoCase("a", "ab"));
  // '@' and '`' differ from 'A' and 'a' by the case bit alone.
  EXPECT_FALSE(EqualsNoCase("@", "`"));
  EXPECT_TRUE(StartsWithNoCase("Subject: x", "SUBJECT:"));
  EXPECT_FALSE(StartsWithNoCase("Sub", "Subject"));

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
  for (const auto& c : cases) EXPECT_EQ(Find(c.text, c.sought, c.page), c.at) << c.sought << " in " << c.page;

  EXPECT_EQ(FindAnyOf(text, "@\\", 932), 5u);
  EXPECT_EQ(FindAnyOf(text, "@\\", 1252), 4u);
  EXPECT_EQ(FindAnyOf(text, "@", 932), npos);
  EXPECT_EQ(CharLength(text, 0, 932), 2u);
  EXPECT_EQ(CharLength(text, 0, 1252), 1u);
  EXPECT_EQ(CharLength("\x95\x3f", 0, 932), 1u);
  EXPECT_EQ(CharLength("\x95", 0, 936), 1u);
}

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

  EXPECT_EQ(RequireDecimalOrHex("$3D"), 0x3D);
  try {
    RequireDecimalOrHex("$=A");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$=A' is not a valid integer value");
  }
}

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
  for (const auto& c : cases) {
    std::string_view in = c.text;
    EXPECT_EQ(TakeUntil(in, c.delimiter), c.taken) << c.text;
    EXPECT_EQ(in, c.left) << c.text;
  }

  std::vector<std::string_view> lines;
  for (std::string_view in = "one\r\ntwo\rthree\n\nfour\r\r\nfive"; !in.empty();) lines.push_back(TakeLine(in));
  EXPECT_EQ(lines, (std::vector<std::string_view>{"one", "two", "three", "", "four", "", "five"}));
  std::string_view last = "end\r\n";
  EXPECT_EQ(TakeLine(last), "end");
  EXPECT_TRUE(last.empty());

  std::string_view in = " \t x ";
  SkipBlanks(in);
  EXPECT_EQ(in, "x ");
}

TEST(ByteText, FormatTextsFillsEachPlaceholderInTurn) {
  EXPECT_EQ(FormatTexts("Resolving hostname %s.", {"x"}), "Resolving hostname x.");
  EXPECT_EQ(FormatTexts("%s-%s", {"a"}), "a-");
  EXPECT_EQ(FormatTexts("100%% %s%", {"a", "b"}), "100% a%");
  EXPECT_EQ(Format("Socket Error # %d\r\n%s", 10061, "Connection refused."),
            "Socket Error # 10061\r\nConnection refused.");
}
