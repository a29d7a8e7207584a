#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <string>

using pochta::CodePageForCharset;
using pochta::IconvCharset;
using pochta::IsLeadByte;
using pochta::IsMultiBytePage;
using pochta::LocaleFromName;
using pochta::MimeCharset;
using pochta::MimeCharsetOfText;
using pochta::SystemLocale;

TEST(CodePage, LocalesMapToTheirAnsiPages) {
  struct Case {
    const char* locale;
    int page;
  } cases[] = {{"ru_RU.UTF-8", 65001}, {"uk_UA", 1251},         {"be_BY.UTF-8", 65001}, {"bg_BG", 1251},
               {"sr_RS", 1251},        {"sr_RS@latin", 1250},   {"mk_MK", 1251},        {"ja_JP.UTF-8", 65001},
               {"zh_CN.GB2312", 936},  {"zh_SG", 936},          {"zh_TW.Big5", 950},    {"zh_HK", 950},
               {"ko_KR.EUC-KR", 949},  {"el_GR", 1253},         {"tr_TR", 1254},        {"he_IL", 1255},
               {"ar_EG", 1256},        {"lt_LT", 1257},         {"pl_PL", 1250},        {"cs_CZ", 1250},
               {"hu_HU", 1250},        {"en_US.UTF-8", 65001},  {"de_DE@euro", 1252},   {"C", 1252},
               {"POSIX", 1252},        {"C.UTF-8", 65001},      {"", 1252},
               // The character set after the dot decides, in any spelling the C library takes.
               {"ru_RU.KOI8-R", 20866}, {"uk_UA.koi8u", 21866}, {"ru_RU.CP1251", 1251}, {"ru_RU.utf8", 65001},
               {"de_DE.ISO-8859-15@euro", 28605}, {"ru_RU.ISO-8859-5", 28595}, {"ja_JP.SJIS", 932},
               {"ja_JP.eucJP", 20932},  {"zh_CN.GBK", 936},     {"zh_CN.GB18030", 54936}, {"ru_RU.ANSI_X3.4-1968", 1251},
               // One we do not know leaves the page to the language.
               {"ru_RU.UNKNOWN", 1251}};
  for (const auto& c : cases) EXPECT_EQ(LocaleFromName(c.locale).codePage, c.page) << c.locale;
  const SystemLocale l = LocaleFromName("zh_TW.UTF-8");
  EXPECT_EQ(l.language, "zh");
  EXPECT_EQ(l.territory, "TW");
  EXPECT_EQ(LocaleFromName("sr_RS.UTF-8@latin").modifier, "latin");
}

TEST(CodePage, EachPageHasItsCharsetNames) {
  struct Case {
    int page;
    const char* iconv;
    const char* mime;
  } cases[] = {{65001, "UTF-8", "UTF-8"},   {1251, "CP1251", "windows-1251"}, {1252, "CP1252", "windows-1252"},
               {20866, "KOI8-R", "KOI8-R"}, {932, "CP932", "Shift_JIS"},        {20932, "EUC-JP", "EUC-JP"},
               {28595, "ISO-8859-5", "ISO-8859-5"}, {54936, "GB18030", "GB18030"}, {9999, "CP9999", "windows-9999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(IconvCharset(c.page), c.iconv) << c.page;
    EXPECT_EQ(MimeCharset(c.page), c.mime) << c.page;
    // A page's own names lead back to it.
    if (c.page != 9999) {
      EXPECT_EQ(CodePageForCharset(c.iconv), c.page) << c.iconv;
      EXPECT_EQ(CodePageForCharset(c.mime), c.page) << c.mime;
    }
  }
  EXPECT_EQ(CodePageForCharset("ANSI_X3.4-1968"), 0);
  EXPECT_EQ(CodePageForCharset(""), 0);
  // 1252 text within Latin-1 is labelled so; a byte of 0x80 to 0x9F (the euro sign here) is not Latin-1.
  EXPECT_EQ(MimeCharsetOfText("caf\xE9", 1252), "ISO-8859-1");
  EXPECT_EQ(MimeCharsetOfText("5 \x80", 1252), "windows-1252");
  EXPECT_EQ(MimeCharsetOfText("\xE9", 1251), "windows-1251");
}

TEST(CodePage, LeadBytesOnlyInDoubleBytePages) {
  EXPECT_TRUE(IsLeadByte(932, 0x81));
  EXPECT_TRUE(IsLeadByte(932, 0xE0));
  EXPECT_FALSE(IsLeadByte(932, 0xA0));  // half-width katakana stand alone
  EXPECT_TRUE(IsLeadByte(936, 0xFE));
  EXPECT_FALSE(IsLeadByte(949, 0x80));
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsLeadByte(1251, static_cast<unsigned char>(b)));
  EXPECT_TRUE(IsMultiBytePage(950));
  EXPECT_FALSE(IsMultiBytePage(1252));
  EXPECT_TRUE(IsMultiBytePage(65001));
  EXPECT_TRUE(IsLeadByte(65001, 0xD0));
  EXPECT_FALSE(IsLeadByte(65001, 0x9F));  // a continuation byte
  EXPECT_FALSE(IsLeadByte(65001, 0xC0));  // only ever overlong
}

// The page as a started program finds it, under locales the C library has
// (scripts/setup.sh makes them): a child per locale, its environment cleared.
TEST(CodePage, AStartedProgramTakesThePageFromItsLocale) {
  struct Case {
    const char* environment;
    const char* locale;  // that must be installed
    const char* shown;   // "page language"
  } cases[] = {
      {"LANG=C", "C", "1252 "},
      {"LANG=C.UTF-8", "C.UTF-8", "65001 "},
      {"LANG=ru_RU.UTF-8", "ru_RU.UTF-8", "65001 ru"},
      {"LANG=ru_RU.CP1251", "ru_RU.CP1251", "1251 ru"},
      {"LANG=ja_JP.UTF-8", "ja_JP.UTF-8", "65001 ja"},
      // LC_ALL comes first, and the override wins over all.
      {"LANG=C.UTF-8 LC_ALL=ru_RU.CP1251", "ru_RU.CP1251", "1251 ru"},
      {"LANG=ru_RU.CP1251 POCHTA_CODEPAGE=65001", "ru_RU.CP1251", "65001 ru"},
  };
  for (const auto& c : cases) {
    locale_t installed = newlocale(LC_CTYPE_MASK, c.locale, nullptr);
    if (!installed) {
      ADD_FAILURE() << "locale " << c.locale << " is not installed: run scripts/setup.sh test";
      continue;
    }
    freelocale(installed);
    const std::string command = std::string("env -i ") + c.environment + " " + POCHTA_SHOW_CODE_PAGE;
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, child) != nullptr;
    const int status = pclose(child);
    ASSERT_TRUE(read && status == 0) << command;
    EXPECT_EQ(std::string(line), std::string(c.shown) + "\n") << c.environment;
  }
}
