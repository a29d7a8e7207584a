#pragma once
// The locale's names for writing dates: short month names and the time
// separator, as bytes in the system code page. They come from the C
// library's locale data for the user's locale (POCHTA_LANGUAGE, else LC_ALL,
// LC_TIME, LANG); a locale that is not installed, or names the code page
// cannot hold, give the C locale's "Jan" ... "Dec" and ":".

#include <array>
#include <string>
#include <string_view>

namespace pochta {

struct LocaleTimeNames {
  std::array<std::string, 12> shortMonths;  // January first
  std::string timeSeparator;
};

// For the user's locale and the system code page; read once.
const LocaleTimeNames& SystemTimeNames();
// For a locale name such as "ru_RU.UTF-8" or "de_DE", in the given code page.
LocaleTimeNames TimeNamesForLocale(std::string_view localeName, int codePage);

}  // namespace pochta
