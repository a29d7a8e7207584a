#include "platform/CodePage.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>

namespace pochta {

// The byte-text toolkit builds on this unit (its searches need the lead
// bytes), so this one does its little case work itself.
namespace {
std::string AsciiCase(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

const char* FirstSetEnv(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}
}  // namespace

SystemLocale LocaleFromName(std::string_view name) {
  SystemLocale locale;
  std::string_view rest = name;
  if (auto at = rest.find('@'); at != std::string_view::npos) {
    locale.modifier = AsciiCase(rest.substr(at + 1), false);
    rest = rest.substr(0, at);
  }
  if (auto dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (rest == "C" || rest == "POSIX") rest = {};
  const auto underscore = rest.find_first_of("_-");
  locale.language = AsciiCase(rest.substr(0, underscore), false);
  if (underscore != std::string_view::npos) locale.territory = AsciiCase(rest.substr(underscore + 1), true);
  locale.codePage = CodePageForLocale(locale);
  return locale;
}

int CodePageForLocale(const SystemLocale& l) {
  const std::string_view lang = l.language;
  if (lang == "sr" && l.modifier == "latin") return 1250;
  if (OneOf(lang, {"ru", "uk", "be", "bg", "sr", "mk"})) return 1251;
  if (lang == "ja") return 932;
  if (lang == "zh") return OneOf(l.territory, {"TW", "HK", "MO"}) ? 950 : 936;
  if (lang == "ko") return 949;
  if (lang == "el") return 1253;
  if (lang == "tr") return 1254;
  if (lang == "he" || lang == "iw") return 1255;
  if (OneOf(lang, {"ar", "fa", "ur"})) return 1256;
  if (OneOf(lang, {"et", "lv", "lt"})) return 1257;
  if (OneOf(lang, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "bs"})) return 1250;
  return 1252;
}

const SystemLocale& SystemLocaleInfo() {
  static const SystemLocale locale = [] {
    const char* name = FirstSetEnv({"LC_ALL", "LC_CTYPE", "LANG"});
    SystemLocale l = LocaleFromName(name ? name : "C");
    if (const char* language = FirstSetEnv({"POCHTA_LANGUAGE"})) {
      const SystemLocale over = LocaleFromName(language);
      l.language = over.language;
      l.territory = over.territory;
      l.modifier = over.modifier;
      l.codePage = over.codePage;
    }
    if (const char* page = FirstSetEnv({"POCHTA_CODEPAGE"})) {
      const std::string_view text = page;
      int number = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (ec == std::errc() && end == text.data() + text.size() && number > 0) l.codePage = number;
    }
    return l;
  }();
  return locale;
}

int SystemCodePage() { return SystemLocaleInfo().codePage; }

bool IsDoubleBytePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

bool SystemHasLeadBytes() { return IsDoubleBytePage(SystemCodePage()); }
bool IsSystemLeadByte(unsigned char byte) { return IsLeadByte(SystemCodePage(), byte); }

}  // namespace pochta
