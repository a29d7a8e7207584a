// Prints the system code page and language as this process finds them, for
// CodePageTest to run under a locale of its choosing.
#include <cstdio>

#include "platform/CodePage.h"

int main() {
  const pochta::SystemLocale& locale = pochta::SystemLocaleInfo();
  std::printf("%d %s\n", locale.codePage, locale.language.c_str());
  return 0;
}
