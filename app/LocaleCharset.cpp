#include "app/LocaleCharset.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace {
constexpr int kUtf8 = 65001;

// The same page passes as it is: bytes that are no character of it stay
// what they were.
std::string Between(std::string_view text, int from, int to) {
  if (from == to) return std::string(text);
  return pochta::ConvertBetweenPages(text, from, to).text;
}
}  // namespace

int LocaleCodePage() {
  static const int page = [] {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        name = value;
        break;
      }
    }
    int found = pochta::LocaleFromName(name ? name : "C").codePage;
    if (locale_t ctype = newlocale(LC_CTYPE_MASK, "", nullptr)) {
      if (const int named = pochta::CodePageForCharset(nl_langinfo_l(CODESET, ctype))) found = named;
      freelocale(ctype);
    }
    return found;
  }();
  return page;
}

std::string LocaleToSystem(std::string_view text) { return Between(text, LocaleCodePage(), pochta::SystemCodePage()); }
std::string Utf8ToLocale(std::string_view utf8) { return Between(utf8, kUtf8, LocaleCodePage()); }
std::string LocaleToUtf8(std::string_view text) { return Between(text, LocaleCodePage(), kUtf8); }
