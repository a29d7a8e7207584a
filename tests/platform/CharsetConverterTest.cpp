#include "platform/CharsetConverter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ByteText.h"
#include "platform/CodePage.h"
#include "platform/Utf8Vectors.h"

using pochta::CharsetConverter;
using pochta::ConvertBetweenPages;
using pochta::ConvertedText;

namespace {
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}
}  // namespace

TEST(CharsetConverter, PagesConvertToUtf8AndBack) {
  struct Case {
    int page;
    std::string bytes, utf8;
  } cases[] = {
      {1251, "\xCF\xEE\xF7\xF2\xE0\xB8\x88", "Почтаё€"},
      {1252, "\x80\xE9", "€é"},
      {1250, "\xB9", "ą"},
      {1255, "\xE0", "א"},
      {20866, "\xF0\xCF\xDE\xD4\xC1", "Почта"},
      {28595, "\xBF\xDE\xE7\xE2\xD0", "Почта"},
      {932, "\x93\xfa\x96\x7b\x8c\xea\x5c\xb1", "日本語\\ｱ"},
      {20932, "\xC6\xFC\x8F\xB0\xA1", "日丂"},  // the second from JIS X 0212, three bytes
      {936, "\xd6\xd0\xce\xc4" "a", "中文a"},
      {54936, "\xd6\xd0\x94\x39\xfc\x36", "中\U0001F600"},
      {949, "\xc7\xd1\xb1\xb9", "한국"},
      {950, "\xa4\xa4\xa4\xe5", "中文"},
      {65001, "a\xF0\x9F\x98\x80", "a\U0001F600"},
  };
  for (const auto& c : cases) {
    const ConvertedText there = ConvertBetweenPages(c.bytes, c.page, 65001);
    EXPECT_EQ(there.text, c.utf8) << c.page;
    EXPECT_EQ(there.replaced, 0u) << c.page;
    const ConvertedText back = ConvertBetweenPages(c.utf8, 65001, c.page);
    EXPECT_EQ(back.text, c.bytes) << c.page;
    EXPECT_EQ(back.replaced, 0u) << c.page;
  }
}

TEST(CharsetConverter, EveryCharacterThePageLacksBecomesOneMarkAndIsCounted) {
  struct Case {
    int page;
    std::string utf8, bytes;
    std::size_t replaced;
  } cases[] = {
      {1251, "aé€b", "a?\x88" "b", 1},
      {1252, "Жx", "?x", 1},
      {1251, "a\U0001F600b", "a?b", 1},  // four bytes, one character, one mark
      {932, "aა\U0001F600日", "a??\x93\xfa", 2},
      {20866, "Ёлка 日本", "\xB3\xCC\xCB\xC1 ??", 2},
  };
  for (const auto& c : cases) {
    const ConvertedText out = ConvertBetweenPages(c.utf8, 65001, c.page);
    EXPECT_EQ(out.text, c.bytes) << c.page;
    EXPECT_EQ(out.replaced, c.replaced) << c.page;
  }
}

TEST(CharsetConverter, InvalidInputBecomesMarksPerByteAndNeverFails) {
  struct Case {
    std::string in;
    std::string utf8;
    std::size_t replaced;
  } cases[] = {
      {"a\xFFz", "a\uFFFDz", 1},
      {"\xC0\xAF", "\uFFFD\uFFFD", 2},              // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 3},    // an encoded surrogate
      {"x\xE2\x82", "x\uFFFD\uFFFD", 2},            // cut short at the end
      {"\xE2\x82z", "\uFFFD\uFFFDz", 2},            // cut short before another character
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const ConvertedText out = ConvertBetweenPages(c.in, 65001, 65001);
    EXPECT_EQ(out.text, c.utf8) << c.in;
    EXPECT_EQ(out.replaced, c.replaced) << c.in;
  }
  // A byte 1251 leaves undefined is a mark too, in UTF-8 and, back, in 1251.
  const ConvertedText all = ConvertBetweenPages(AllBytes(), 1251, 65001);
  EXPECT_EQ(all.replaced, 1u);
  const ConvertedText back = ConvertBetweenPages(all.text, 65001, 1251);
  std::string expected = AllBytes();
  expected[0x98] = '?';
  EXPECT_EQ(back.text, expected);
  EXPECT_EQ(back.replaced, 1u);
}

TEST(CharsetConverter, Utf8FaultsAreFoundWhereverTheyStand) {
  // The check reads blocks of 16 bytes where it can: each fault at each
  // place across the first two blocks' ends, with the blocks and without,
  // against a walk of one character at a time.
  const auto marked = [](std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = pochta::Utf8CharLength(reinterpret_cast<const unsigned char*>(text.data()) + at,
                                                        text.size() - at);
      out += length == 1 && static_cast<unsigned char>(text[at]) >= 0x80 ? "\uFFFD" : text.substr(at, length);
      at += length;
    }
    return out;
  };
  const std::string base = "ab Жёлтый cd 中文 эх 😀 ";
  const std::string faults[] = {"\xFF", "\xC0\xAF", "\xC1\xBF", "\xD0", "\xD0z", "\x80", "\xE2\x82", "\xE0\x9F\xBF",
                                "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                                "€", "\xDF\xBF", "\xC2\x80", "\xF4\x8F\xBF\xBF"};
  for (const bool vectors : {true, false}) {
    pochta::UseUtf8Vectors(vectors);
    for (const std::string& fault : faults) {
      for (std::size_t at = 0; at <= 40; ++at) {
        std::string text = base + base;
        text.insert(at, fault);
        const std::string expected = marked(text);
        EXPECT_EQ(ConvertBetweenPages(text, 65001, 65001).text, expected) << vectors << " " << at << " " << text;
        EXPECT_EQ(pochta::IsValidUtf8(text), expected == text) << vectors << " " << at << " " << text;
      }
    }
  }
  pochta::UseUtf8Vectors(true);
}

TEST(CharsetConverter, NamesAndUnicodeTargetsAndUnknownSets) {
  CharsetConverter toUtf16("UTF-8", "UTF-16LE");
  EXPECT_EQ(toUtf16.Convert("a\xFF").text, std::string("a\0\xFD\xFF", 4));  // U+FFFD in UTF-16
  EXPECT_EQ(toUtf16.Mark(), std::string("\xFD\xFF", 2));
  // One converter, used again: its state starts afresh each time.
  CharsetConverter jis("UTF-8", "ISO-2022-JP");
  const std::string once = jis.Convert("日本").text;
  EXPECT_EQ(once, "\x1b$BF|K\\\x1b(B");
  EXPECT_EQ(jis.Convert("日本").text, once);
  // Even where iconv keeps the byte order a mark set, and writes its own
  // mark only once: one text's mark says nothing about the next.
  CharsetConverter utf16("UTF-16", "UTF-8");
  const std::string unmarked("\x41\x00", 2);
  const std::string alone = utf16.Convert(unmarked).text;
  EXPECT_EQ(utf16.Convert(std::string("\xFE\xFF\x00\x41", 4)).text, "A");
  EXPECT_EQ(utf16.Convert(unmarked).text, alone);
  CharsetConverter toUtf32("UTF-8", "UTF-32");
  const std::string marked = toUtf32.Convert("a").text;
  EXPECT_EQ(toUtf32.Convert("a").text, marked);
  // A set iconv does not know is read as windows-1252.
  EXPECT_EQ(CharsetConverter("no-such-set", "UTF-8").Convert("\x80").text, "€");
  EXPECT_EQ(ConvertBetweenPages("\x80", 9999, 65001).text, "€");
}

TEST(CharsetConverter, Utf8IntoOneBytePagesReadsAsIconvDoes) {
  // Every character up to U+2FFF (past all these pages hold), some beyond,
  // and bytes that start none. The same text from UTF-16 goes iconv's way,
  // with a mark for each such byte too, as U+FFFD is in none of the pages.
  std::string utf8;
  const auto add = [&](char32_t c) {
    if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
    } else {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  };
  for (char32_t c = 0x80; c < 0x3000; ++c) {
    add(c);
    if (c % 64 == 0) utf8 += "ascii ";
  }
  utf8 += "中文 \xF0\x9F\x98\x80 \xFF \xC0\xAF \xED\xA0\x80 \xE2\x82z \xE2\x82";
  const ConvertedText utf16 = CharsetConverter("UTF-8", "UTF-16LE").Convert(utf8);
  for (const int page : {874, 1250, 1251, 1252, 1253, 1254, 1256, 1257, 20866, 21866, 28591, 28592, 28593, 28594,
                         28595, 28596, 28597, 28598, 28599, 28603, 28605}) {
    const ConvertedText ours = ConvertBetweenPages(utf8, 65001, page);
    const ConvertedText iconvs = CharsetConverter("UTF-16LE", pochta::IconvCharset(page)).Convert(utf16.text);
    EXPECT_EQ(ours.text, iconvs.text) << page;
    EXPECT_EQ(ours.replaced, iconvs.replaced) << page;
    // The page's own letters came through.
    EXPECT_GT(std::count_if(ours.text.begin(), ours.text.end(), [](char c) { return c & 0x80; }), 60) << page;
  }
}

TEST(CharsetConverter, LargeTextsGrowTheOutputAsNeeded) {
  std::string cjk;
  for (int i = 0; i < 20000; ++i) cjk += "日本語\xFF";
  const ConvertedText out = ConvertBetweenPages(cjk, 65001, 65001);
  EXPECT_EQ(out.replaced, 20000u);
  EXPECT_EQ(out.text.size(), cjk.size() + 20000u * 2);
}

TEST(CharsetConverter, MailLabelsAreReadAsSendersMeanThem) {
  struct Case {
    const char* label;
    std::string bytes;
    int page;
    std::string shown;
    std::size_t replaced = 0;
  };
  const Case cases[] = {
      {"utf-8", "\xD0\x9F\xD1\x80\xD0\xB8", 1251, "\xCF\xF0\xE8"},
      {"KOI8-R", "\xF0\xD2\xC9", 65001, "При"},
      {"koi8r", "\xF0\xD2\xC9", 1251, "\xCF\xF0\xE8"},
      {"Windows-1251", "\xCF\xF0\xE8", 65001, "При"},
      {"iso-8859-1", "caf\xE9 \x80", 65001, "café €"},  // read as windows-1252
      {"ISO-8859-1", "caf\xE9 \x80", 1252, "caf\xE9 \x80"},
      {"ISO-2022-JP", "\x1b$BF|K\\\x1b(B", 65001, "日本"},
      {"shift_jis", "\x93\xfa\x96\x7b", 65001, "日本"},
      {"euc-jp", "\xC6\xFC\xCB\xDC", 65001, "日本"},
      {"gb2312", "\xD6\xD0\xCE\xC4", 65001, "中文"},
      {"big5", "\xA4\xA4\xA4\xE5", 65001, "中文"},
      {"ks_c_5601-1987", "\xC7\xD1\xB1\xDB", 65001, "한글"},
      {"iso-8859-7", "\xE1\xE2\xE3", 65001, "αβγ"},
      {"UTF-8*ru", "\xD0\x96", 65001, "Ж"},  // a language after the label
      {"utf-8", "\xF0\x9F\x98\x80", 932, "?", 1},  // the page lacks it
      {"utf-8", "a\xFF" "b", 65001, "a\xEF\xBF\xBD" "b", 1},
      // No label, US-ASCII or an unknown one: valid UTF-8 is UTF-8, else the page's own.
      {"", "При", 1251, "\xCF\xF0\xE8"},
      {"us-ascii", "При", 1251, "\xCF\xF0\xE8"},
      {"x-no-such-set", "При", 65001, "При"},
      {"", "\xCF\xF0\xE8", 1251, "\xCF\xF0\xE8"},
      {"", "\xCF\xF0\xE8", 65001, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      // iconv's UCS-4 takes values past U+10FFFF, which no UTF-8 holds; the
      // C library's own wide form is no label a message can mean.
      {"UCS-4", std::string("\0\0\x04\x1F\x7F\xFF\xFF\xFF", 8), 65001, "П\uFFFD\uFFFD\uFFFD\uFFFD", 4},
      {"ucs-4le", std::string("\x1F\x04\0\0\0\0\x11\0", 8), 65001, "П\uFFFD\uFFFD\uFFFD\uFFFD", 4},
      {"WCHAR_T", "При", 1251, "\xCF\xF0\xE8"},
      // A label is no place for iconv's instructions.
      {"UTF-8//IGNORE", "a\xFF", 65001, "a\xEF\xBF\xBD", 1},
  };
  for (const Case& c : cases) {
    const ConvertedText out = pochta::ConvertFromCharset(c.bytes, c.label, c.page);
    EXPECT_EQ(out.text, c.shown) << c.label << " to " << c.page;
    EXPECT_EQ(out.replaced, c.replaced) << c.label << " to " << c.page;
  }
}

TEST(CharsetConverter, ShiftStatesSurviveACharacterTheTargetLacks) {
  // 日本語 and Ц in JIS: only Ц exists in windows-1251.
  const std::string jis = "\x1b$BF|K\\8l'8\x1b(B ok";
  const ConvertedText out = pochta::ConvertFromCharset(jis, "ISO-2022-JP", 1251);
  EXPECT_EQ(out.text, "???\xD6 ok");
  EXPECT_EQ(out.replaced, 3u);
  // Bytes that are no character count once, whether the target holds U+FFFD or not.
  EXPECT_EQ(pochta::ConvertFromCharset("\x1b$B\xFF\x1b(B", "ISO-2022-JP", 1251).replaced, 1u);
  EXPECT_EQ(pochta::ConvertFromCharset("\x1b$B\xFF\x1b(B", "ISO-2022-JP", 54936).replaced, 1u);
}
