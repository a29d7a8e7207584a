#include "app/QtToolkit.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

using pochta::SystemCodePage;

TEST(QtToolkit, SystemPageTextRoundTripsEveryCharacter) {
  ASSERT_EQ(SystemCodePage(), 1251);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const QString text = ToQt(all);
  EXPECT_EQ(text.size(), 256);
  // 0x98 is no character of 1251: shown as U+FFFD, it comes back as "?".
  EXPECT_EQ(text.at(0x98), QChar(0xFFFD));
  EXPECT_EQ(text.mid(0xC0, 3), QStringLiteral("АБВ"));
  std::string back = all;
  back[0x98] = '?';
  EXPECT_EQ(FromQt(text), back);
  EXPECT_EQ(FromQt(QStringLiteral("Почта é 😀")), "\xCF\xEE\xF7\xF2\xE0 ? ?");
  EXPECT_EQ(Utf8ToSystem("Тема"), "\xD2\xE5\xEC\xE0");
}

TEST(QtToolkit, DoubleBytePagesConvertBothWays) {
  struct Case {
    int page;
    const char* bytes;
    QString text;
  } cases[] = {
      {932, "\x93\xfa\x96\x7b\x8c\xea\x5c\xb1", QStringLiteral("日本語\\ｱ")},
      {936, "\xd6\xd0\xce\xc4" "a", QStringLiteral("中文a")},
      {949, "\xc7\xd1\xb1\xb9", QStringLiteral("한국")},
      {950, "\xa4\xa4\xa4\xe5", QStringLiteral("中文")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BytesToQString(c.bytes, c.page), c.text) << c.page;
    EXPECT_EQ(QStringToBytes(c.text, c.page), c.bytes) << c.page;
    // What the page cannot hold: one '?' per character, the rest kept.
    EXPECT_EQ(QStringToBytes(QStringLiteral("aა😀") + c.text + QStringLiteral("ა"), c.page),
              std::string("a??") + c.bytes + "?")
        << c.page;
  }
  // Any page iconv knows works; one it does not is read as 1252.
  EXPECT_EQ(BytesToQString("\xA1", 874), QStringLiteral("ก"));
  EXPECT_EQ(BytesToQString("\x80", 9999), QStringLiteral("€"));
}
