#include "platform/CodePage.h"

#include <gtest/gtest.h>

using pochta::SystemLocale;
using pochta::LocaleFromName;
using pochta::IsDoubleBytePage;
using pochta::IsLeadByte;

TEST(CodePage, LocalesMapToTheirAnsiPages) {
  struct Case {
    const char* locale;
    int page;
  } cases[] = {{"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},         {"be_BY.UTF-8", 1251}, {"bg_BG", 1251},
               {"sr_RS", 1251},       {"sr_RS@latin", 1250},   {"mk_MK", 1251},       {"ja_JP.UTF-8", 932},
               {"zh_CN.GB2312", 936}, {"zh_SG", 936},          {"zh_TW.Big5", 950},   {"zh_HK", 950},
               {"ko_KR.EUC-KR", 949}, {"el_GR", 1253},         {"tr_TR", 1254},       {"he_IL", 1255},
               {"ar_EG", 1256},       {"lt_LT", 1257},         {"pl_PL", 1250},       {"cs_CZ", 1250},
               {"hu_HU", 1250},       {"en_US.UTF-8", 1252},   {"de_DE@euro", 1252},  {"C", 1252},
               {"POSIX", 1252},       {"C.UTF-8", 1252},       {"", 1252}};
  for (const auto& c : cases) EXPECT_EQ(LocaleFromName(c.locale).codePage, c.page) << c.locale;
  const SystemLocale l = LocaleFromName("zh_TW.UTF-8");
  EXPECT_EQ(l.language, "zh");
  EXPECT_EQ(l.territory, "TW");
}

TEST(CodePage, LeadBytesOnlyInDoubleBytePages) {
  EXPECT_TRUE(IsLeadByte(932, 0x81));
  EXPECT_TRUE(IsLeadByte(932, 0xE0));
  EXPECT_FALSE(IsLeadByte(932, 0xA0));  // half-width katakana stand alone
  EXPECT_TRUE(IsLeadByte(936, 0xFE));
  EXPECT_FALSE(IsLeadByte(949, 0x80));
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsLeadByte(1251, static_cast<unsigned char>(b)));
  EXPECT_TRUE(IsDoubleBytePage(950));
  EXPECT_FALSE(IsDoubleBytePage(1252));
}
