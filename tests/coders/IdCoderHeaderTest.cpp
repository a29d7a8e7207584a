#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coders/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "message/IdGlobal.h"
#include "platform/CodePage.h"
#include "platform/ByteText.h"

namespace {

const std::string kEsc = "\x1b";

std::vector<std::string> SplitFolded(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n\t", start)) != std::string::npos; start = end + 3)
    words.push_back(text.substr(start, end - start));
  words.push_back(text.substr(start));
  return words;
}

}  // namespace

TEST(CoderHeader, EncodesRunsOfWordsThatNeedIt) {
  struct Case {
    std::string text;
    char letter;
    std::string_view specials;
    std::string encoded;
  } cases[] = {
      {"Plain = ? _ text, (really)", 'Q', "", "Plain = ? _ text, (really)"},
      {"Plain = ? _ text, (really)", 'B', "", "Plain = ? _ text, (really)"},
      {"caf\xe9", 'Q', "", "=?ISO-8859-1?Q?caf=E9?="},
      {"\xe9 \xe9", 'Q', "", "=?ISO-8859-1?Q?=E9_=E9?="},
      {"\xe9\t \xe9", 'q', "", "=?ISO-8859-1?q?=E9=09_=E9?="},
      {"\xe9 plain \xe9", 'Q', "", "=?ISO-8859-1?Q?=E9?= plain =?ISO-8859-1?Q?=E9?="},
      {"  \xe9  end  ", 'Q', "", "  =?ISO-8859-1?Q?=E9?=  end  "},
      {"x=\xe9?_ y=?_", 'Q', "", "=?ISO-8859-1?Q?x=3D=E9=3F=5F?= y=?_"},
      {"a,b c", 'Q', AddressSpecials, "=?ISO-8859-1?Q?a=2Cb?= c"},
      {"\x7f", 'B', "", "=?ISO-8859-1?B?fw==?="},
      {"ab\xe9", 'X', "", "=?ISO-8859-1?X?YWLp?="},
      {"caf\xe9", '8', "", "caf\xe9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncodeHeaderWords(c.text, c.specials, c.letter, bit8, "ISO-8859-1"), c.encoded) << c.text;
}

TEST(CoderHeader, LongRunsAreSplitIntoWordsOfAtMost75Columns) {
  const std::string text(100, '\xe9');
  for (const char letter : {'B', 'Q'}) {
    const std::string encoded = EncodeHeaderWords(text, "", letter, bit8, "ISO-8859-1");
    const std::vector<std::string> words = SplitFolded(encoded);
    EXPECT_GT(words.size(), 1u);
    std::string decoded;
    for (const auto& word : words) {
      EXPECT_LE(word.size(), 75u) << word;
      EXPECT_EQ(word.substr(0, 15), std::string("=?ISO-8859-1?") + letter + "?");
      EXPECT_EQ(word.substr(word.size() - 2), "?=");
      decoded += DecodeHeaderWords(word, 1252);
    }
    EXPECT_EQ(decoded, text) << letter;
  }
  // A charset too long for any piece still gives no empty word.
  const std::string charSet(80, 'C');
  const std::string encoded = EncodeHeaderWords("\xe9\xe9", "", 'Q', bit8, charSet);
  EXPECT_EQ(encoded, "=?" + charSet + "?Q?=E9?=\r\n\t=?" + charSet + "?Q?=E9?=");
}

TEST(CoderHeader, DecodesWordsInAnyCharsetIntoTheSystemPage) {
  const std::pair<std::string, std::string> cases[] = {
      {"=?" + pochta::MimeCharset(pochta::SystemCodePage()) + "?B?QUJD?=", "ABC"},
      {"=?iso-8859-1?q?a_b?=", "a b"},
      {"=?ISO-8859-1?B?QUJD?=", "ABC"},
      {"=?ISO-8859-1?B?QQ==?=", "A"},
      {"=?ISO-8859-1?b?QUI?=", "AB"},  // the closing "?=" completes the group
      // Blanks and folding between two words are no text; anything else is.
      {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab"},
      {"=?ISO-8859-1?Q?a?=\r\n\t=?ISO-8859-1?B?Yg==?= c =?ISO-8859-1?Q?d?=", "ab c d"},
      {"=?ISO-8859-1?Q?a_?= =?ISO-8859-1?Q?b?=", "a b"},
      {"=?ISO-8859-1?Q?a=4?=", "a=4"},  // no room for two digits: taken literally
      {"=?ISO-8859-1?Q?" "?=", ""},
      {"=?ISO-8859-1?Q?=00x?=y" + std::string(1, '\0'), "xy"},
      // Every charset, converted: the system page here is UTF-8.
      {"Re: =?windows-1251?Q?=CF=F0?= x", "Re: Пр x"},
      {"=?utf-8?B?0J/RgNC40LLQtdGC?=", "Привет"},
      {"=?KOI8-R?B?8NLJ18XU?=", "Привет"},
      {"=?ISO-8859-7?Q?=E1=E2=E3?=", "αβγ"},
      {"=?ISO-2022-JP?B?GyRCMCEbKEI=?=", "亜"},
      {"=?Shift_JIS?B?k/qWew==?=", "日本"},
      {"=?GB2312?B?1tDOxA==?=", "中文"},
      {"=?Big5?B?pKSk5Q==?=", "中文"},
      {"=?UTF-8?Q?=F0=9F=98=80?=", "\U0001F600"},
      // A character split between two words, and words in two charsets side by side.
      {"=?UTF-8?B?0A==?= =?UTF-8?B?ltCW?=", "ЖЖ"},
      {"=?KOI8-R?Q?=F0?= =?UTF-8?Q?=D1=80?= =?windows-1251?Q?=E8?=", "При"},
      // A charset nobody knows leaves the bytes to tell; RFC 2231 adds a language.
      {"=?X-UNKNOWN?B?QUJD?=", "ABC"},
      {"=?x-unknown?Q?=D0=96?=", "Ж"},
      {"=?UTF-8*ru?Q?=D0=96?=", "Ж"},
      // Bare 8-bit text as UTF-8 mail programs write it stays UTF-8.
      {"Привет =?UTF-8?Q?=D0=96?=", "Привет Ж"},
      // Only B and Q are encodings.
      {"=?UTF-8?X?QUJD?=", "=?UTF-8?X?QUJD?="},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(DecodeHeaderWords(text), decoded) << text;
  // Into another page: what it lacks becomes a mark, bare UTF-8 is converted too.
  EXPECT_EQ(DecodeHeaderWords("=?UTF-8?Q?=D0=9F=F0=9F=98=80?= Ж", 1251), "\xCF? \xC6");
  EXPECT_EQ(DecodeHeaderWords("=?ISO-2022-JP?B?GyRCMCEbKEI=?=", 932), "\x88\x9f");
}

TEST(CoderHeader, UndecodableWordsStayAndNeverStopTheOthers) {
  const std::pair<std::string, std::string> cases[] = {
      {"=?ISO-8859-1?Q?abc", "=?ISO-8859-1?Q?abc"},
      {"=?ISO-8859-1", "=?ISO-8859-1"},
      {"=?WINDOWS-1251?Q", "=?WINDOWS-1251?Q"},
      {"=?windows-1251?Q?a?= and =?WINDOWS-1251?B", "a and =?WINDOWS-1251?B"},
      {"=?WINDOWS-1251?Q?a?= =?ISO-8859-1?Q", "a =?ISO-8859-1?Q"},
      {"=?WINDOWS-1251?Q?a?= =?WINDOWS-1251?Q?b?= =?WINDOWS-x", "ab =?WINDOWS-x"},
      {"=?WINDOWS-bad =?ISO-8859-1?Q?x?=", "=?WINDOWS-bad x"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(DecodeHeaderWords(text), decoded) << text;
}

TEST(CoderHeader, BadHexInAQuotedWordFailsWithTheConversionError) {
  try {
    DecodeHeaderWords("Subject =?ISO-8859-1?Q?a=ZZb?=");
    FAIL();
  } catch (const pochta::ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$ZZ' is not a valid integer value");
  }
  EXPECT_THROW(DecodeHeaderWords("=?ISO-8859-1?Q?=+1?="), pochta::ConvertError);
}

TEST(CoderHeader, ShiftJisToJisSwitchesModesAndMapsKatakana) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"a\x88\x9f" "b", "a" + kEsc + "$B\x30\x21" + kEsc + "(Bb"},
      {"\xb6\xde", kEsc + "$B\x25\x2c" + kEsc + "(B"},       // ka with the voiced mark: ga
      {"\xca\xdf", kEsc + "$B\x25\x51" + kEsc + "(B"},       // ha with the semi-voiced mark: pa
      {"\xb1\xde", kEsc + "$B\x25\x22\x21\x2b" + kEsc + "(B"},  // a has no voiced form
      {"\xde", kEsc + "$B\x21\x2b" + kEsc + "(B"},
      {"a\x80\xa0\xfd\xfe\xff" "b", "ab"},
      {"a\xf0\x41" "b", "ab"},  // a user-defined character and its trail byte
      {"a\x88\x20" "b", "ab"},  // a lead byte without a valid trail takes the next byte along
      {"a\x88", "a"},
  };
  for (const auto& [sjis, jis] : cases) EXPECT_EQ(ShiftJisToJis(sjis), jis) << sjis;
}

TEST(CoderHeader, JisToShiftJisReadsEscapesAndPairs) {
  const std::pair<std::string, std::string> cases[] = {
      {"a" + kEsc + "$B\x30\x21" + kEsc + "(Bb", "a\x88\x9f" "b"},
      {kEsc + "$B\x25\x2b", "\x83\x4a"},  // katakana come back full-width
      {kEsc + "$B\x30\x21\x30", "\x88\x9f"},
      {kEsc + "(Jx" + kEsc, "x"},
      {"x" + kEsc + "$", "x$"},  // too short: the ESC goes alone
  };
  for (const auto& [jis, sjis] : cases) EXPECT_EQ(JisToShiftJis(jis), sjis);
}

TEST(CoderHeader, KanjiAndKatakanaRoundTrip) {
  // Every valid lead and trail pair survives both conversions.
  std::string kanji;
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      kanji += static_cast<char>(lead);
      kanji += static_cast<char>(trail);
    }
    kanji += ' ';
  }
  EXPECT_EQ(JisToShiftJis(ShiftJisToJis(kanji)), kanji);

  // The round trip widens half-width katakana (カ ガ パ ア) to full-width ones.
  EXPECT_EQ(JisToShiftJis(ShiftJisToJis("\xb6 \xb6\xde \xca\xdf \xb1")), "\x83\x4a \x83\x4b \x83\x70 \x83\x41");

  // A Japanese subject travels as an ISO-2022-JP word and comes back as Shift_JIS.
  const std::string subject = "Re: \x93\xfa\x96\x7b\x8c\xea";
  const std::string encoded = EncodeHeaderWords(subject, "", 'B', iso2022jp, "ISO-2022-JP");
  EXPECT_EQ(encoded.substr(0, 20), "Re: =?ISO-2022-JP?B?");
  EXPECT_EQ(DecodeHeaderWords(encoded, 932), subject);
  EXPECT_EQ(EncodeHeaderWords(subject, "", '8', iso2022jp, "ISO-2022-JP"), ShiftJisToJis(subject));
}

TEST(CoderHeader, LongJapaneseTextSplitsIntoWordsThatStandAlone) {
  // Forty kanji with ASCII inside the same word: far more than one encoded word holds.
  std::string kanji;
  for (int i = 0; i < 20; ++i) kanji += "\x93\xfa\x96\x7b";
  const std::string subject = "Re: " + kanji + "ABC" + kanji + " end";
  for (const char letter : {'B', 'Q'}) {
    const std::string encoded = EncodeHeaderWords(subject, "", letter, iso2022jp, "ISO-2022-JP");
    const std::vector<std::string> words = SplitFolded(encoded.substr(4, encoded.size() - 8));
    EXPECT_GT(words.size(), 2u);
    std::string joined;
    for (const auto& word : words) {
      EXPECT_LE(word.size(), 75u) << word;
      // Each word decodes to whole Shift_JIS characters by itself.
      const std::string decoded = DecodeHeaderWords(word, 932);
      EXPECT_EQ(JisToShiftJis(ShiftJisToJis(decoded)), decoded) << word;
      joined += decoded;
    }
    EXPECT_EQ("Re: " + joined + " end", subject) << letter;
  }
}

// Encodes Shift_JIS text as ISO-2022-JP words and checks that every word
// fits its line and decodes alone to whole characters; returns the text the
// words give back one by one.
std::string JapaneseWordsOneByOne(const std::string& text, char letter) {
  const std::string encoded = EncodeHeaderWords(text, "", letter, iso2022jp, "ISO-2022-JP");
  std::string joined;
  for (const auto& piece : SplitFolded(encoded)) {
    for (std::size_t at = 0; (at = piece.find("=?ISO-2022-JP?", at)) != std::string::npos; at += 2) {
      const std::size_t end = piece.find("?=", at + 16);
      EXPECT_NE(end, std::string::npos) << piece;
      if (end != std::string::npos) {
        EXPECT_LE(end + 2 - at, 75u) << piece;
      }
    }
    joined += DecodeHeaderWords(piece, 932);
  }
  return joined;
}

TEST(CoderHeader, EveryJapaneseWordOpensAndClosesItsOwnStretch) {
  const std::string kanji = "\x88\x9f";
  const std::string subject =
      "\x89\xef\x8b" "c\x82\xcc\x82\xa8\x92m\x82\xe7\x82\xb9 2026\x94N3\x8c\x8e" "10\x93\xfa(\x89\xce) "
      "14\x8e\x9e\x82\xa9\x82\xe7\x91\xe6" "3\x89\xef\x8b" "c\x8e\xba\x82\xc9\x82\xc4";
  const std::pair<std::string, char> cases[] = {
      {std::string(37, 'x') + kanji, 'B'},
      {std::string(38, 'x') + kanji, 'B'},
      {std::string(48, 'x') + kanji, 'Q'},
      {subject, 'B'},
      {subject, 'Q'},
  };
  for (const auto& [text, letter] : cases) {
    EXPECT_EQ(JapaneseWordsOneByOne(text, letter), text) << letter << " " << text.size();
    // Read as one header after unfolding, the text comes back as well.
    const std::string encoded = EncodeHeaderWords(text, "", letter, iso2022jp, "ISO-2022-JP");
    std::string unfolded;
    for (const auto& piece : SplitFolded(encoded)) unfolded += piece;
    EXPECT_EQ(DecodeHeaderWords(unfolded, 932), text) << letter;
  }

  // Random mixes of kanji and ASCII, with and without blanks.
  std::mt19937 random(2026);
  const std::string ascii = "abcXYZ019()-.:! ";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(1, 60)(random);
    for (int k = 0; k < length; ++k) {
      if (random() % 2) {
        text += static_cast<char>(0x88 + random() % 24);
        int trail = 0x40 + static_cast<int>(random() % 0xBC);
        if (trail == 0x7F) ++trail;
        text += static_cast<char>(trail);
      } else {
        text += ascii[random() % ascii.size()];
      }
    }
    for (const char letter : {'B', 'Q'}) EXPECT_EQ(JapaneseWordsOneByOne(text, letter), text) << letter << round;
  }
}

TEST(CoderHeader, DefaultCharSetFollowsTheLanguageGroupAndNamesThePagesSet) {
  struct Case {
    int group;
    int page;
    TTransfer transfer;
    char encoding;
    const char* charSet;
  } cases[] = {{0, 936, bit8, 'B', "GB2312"},          {1, 950, bit8, 'B', "Big5"},
               {2, 932, iso2022jp, 'B', "ISO-2022-JP"}, {3, 949, bit8, 'B', "EUC-KR"},
               {4, 1252, bit8, 'Q', "ISO-8859-1"},      {4, 1251, bit8, 'Q', "windows-1251"},
               {4, 20866, bit8, 'Q', "KOI8-R"},         {4, 65001, bit8, 'Q', "UTF-8"},
               {2, 65001, bit8, 'B', "UTF-8"},          {0, 65001, bit8, 'B', "UTF-8"}};
  for (const auto& c : cases) {
    TTransfer transfer = iso2022jp;
    char encoding = '8';
    std::string charSet = "x";
    DefaultHeaderCharSet(c.group, c.page, transfer, encoding, charSet);
    EXPECT_EQ(transfer, c.transfer) << c.group << " " << c.page;
    EXPECT_EQ(encoding, c.encoding) << c.group << " " << c.page;
    EXPECT_EQ(charSet, c.charSet) << c.group << " " << c.page;
  }
  // The language alone decides as on a windows-1252 system.
  TTransfer transfer;
  char encoding;
  std::string charSet, expected;
  DefaultHeaderCharSet(4, transfer, encoding, charSet);
  EXPECT_EQ(charSet, "ISO-8859-1");
  DefaultHeaderCharSet(transfer, encoding, charSet);
  DefaultHeaderCharSet(SystemLanguageGroup(), pochta::SystemCodePage(), transfer, encoding, expected);
  EXPECT_EQ(charSet, expected);
}

TEST(CoderHeader, EncodesAddressItemsAndLists) {
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"", "a@b.c"},
      {"Ann", "\"Ann\" <a@b.c>"},
      {"Ann \"Al\" \\ Lee", "\"Ann \\\"Al\\\" \\\\ Lee\" <a@b.c>"},
      {"J\xf6rg, Jr.", "=?ISO-8859-1?Q?J=F6rg=2C_Jr=2E?= <a@b.c>"},
      {"Jo J\xf6rg", "Jo =?ISO-8859-1?Q?J=F6rg?= <a@b.c>"},
  };
  TIdEMailAddressList list;
  for (const auto& c : cases) {
    TIdEMailAddressItem& item = *list.Add();
    item.SetAddress("a@b.c");
    item.SetName(c.name);
    EXPECT_EQ(EncodeAddressItem(item, 'Q', bit8, "ISO-8859-1"), c.encoded) << c.name;
  }
  EXPECT_EQ(EncodeAddressList(list, 'Q', bit8, "ISO-8859-1"),
            std::string("a@b.c, \"Ann\" <a@b.c>, ") + cases[2].encoded + ", " + cases[3].encoded + ", " +
                cases[4].encoded);
  EXPECT_EQ(EncodeAddressList(TIdEMailAddressList(), 'Q', bit8, "ISO-8859-1"), "");
}
