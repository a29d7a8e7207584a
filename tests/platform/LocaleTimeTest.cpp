// The locale's month names and time separator, and the fallback to the C
// locale's names when a locale is missing or its names do not fit the page.

#include <gtest/gtest.h>

#include <locale.h>

#include "platform/LocaleTime.h"

using pochta::LocaleTimeNames;
using pochta::TimeNamesForLocale;

namespace {

bool Installed(const char* name) {
  locale_t l = newlocale(LC_TIME_MASK, name, nullptr);
  if (l) freelocale(l);
  return l != nullptr;
}

TEST(LocaleTime, CLocaleAndMissingOnesGiveTheCNames) {
  for (const char* name : {"C", "C.UTF-8", "POSIX", "xx_YY", "", "zz_ZZ.UTF-8@odd"}) {
    SCOPED_TRACE(name);
    const LocaleTimeNames names = TimeNamesForLocale(name, 1252);
    EXPECT_EQ(names.shortMonths[0], "Jan");
    EXPECT_EQ(names.shortMonths[11], "Dec");
    EXPECT_EQ(names.timeSeparator, ":");
  }
}

TEST(LocaleTime, NamesComeInTheCodePage) {
  if (!Installed("ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
  const LocaleTimeNames names = TimeNamesForLocale("ru_RU", 1251);
  EXPECT_EQ(names.shortMonths[0].substr(0, 3), "\xFF\xED\xE2");  // "янв" in windows-1251
  EXPECT_EQ(names.timeSeparator, ":");
  // Cyrillic names cannot be written in the Western page: the C names instead.
  EXPECT_EQ(TimeNamesForLocale("ru_RU.UTF-8", 1252).shortMonths[0], "Jan");
}

}  // namespace
