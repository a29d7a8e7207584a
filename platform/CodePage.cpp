/*
 * Maps code page numbers to the names iconv opens and mail carries, and back, all from the one
 * constant table kCharsets. It also turns a locale name into a SystemLocale (language, territory,
 * modifier, page) and answers lead-byte questions for multibyte pages. EnvironmentLocale reads
 * LC_ALL, LC_CTYPE or LANG and then the C library's own codeset, once per process.
 * SystemLocaleInfo lays the POCHTA_LANGUAGE and POCHTA_CODEPAGE overrides on top of that, also
 * only on its first call. Changes to the environment after those first calls are never seen.
 */
#include "platform/CodePage.h"

#include <array>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>

namespace pochta {

// The byte-text toolkit builds on this unit (its searches need the lead
// bytes), so this one does its little case work itself.
namespace {
// Only ASCII letters change case; bytes of 0x80 and above pass through as they are.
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

// A variable set to the empty string counts as unset, so the next name in the list is tried.
const char* FirstSetEnv(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

struct Charset {
  int codePage;
  std::string_view iconvName;
  std::string_view mimeName;
  // Other spellings, compared without case, '-', '_' or '.'; the unused
  // places are empty.
  std::array<std::string_view, 5> aliases;
};

// One row per page: the names iconv opens and a mail carries. EUC-JP is
// 20932 and EUC-KR text is read as 949, whose set holds it.
// Constant-initialized: the page is read by other units' start-up code, before
// any table that needs running code to fill it would be ready.
constexpr Charset kCharsets[] = {
    {65001, "UTF-8", "UTF-8", {"UTF8"}},
    {1250, "CP1250", "windows-1250", {"CP1250", "WINDOWS1250"}},
    {1251, "CP1251", "windows-1251", {"CP1251", "WINDOWS1251"}},
    {1252, "CP1252", "windows-1252", {"CP1252", "WINDOWS1252"}},
    {1253, "CP1253", "windows-1253", {"CP1253", "WINDOWS1253"}},
    {1254, "CP1254", "windows-1254", {"CP1254", "WINDOWS1254"}},
    {1255, "CP1255", "windows-1255", {"CP1255", "WINDOWS1255"}},
    {1256, "CP1256", "windows-1256", {"CP1256", "WINDOWS1256"}},
    {1257, "CP1257", "windows-1257", {"CP1257", "WINDOWS1257"}},
    {1258, "CP1258", "windows-1258", {"CP1258", "WINDOWS1258"}},
    {874, "CP874", "windows-874", {"CP874", "WINDOWS874", "TIS620"}},
    {20866, "KOI8-R", "KOI8-R", {"KOI8R"}},
    {21866, "KOI8-U", "KOI8-U", {"KOI8U"}},
    {28591, "ISO-8859-1", "ISO-8859-1", {"ISO88591", "LATIN1"}},
    {28592, "ISO-8859-2", "ISO-8859-2", {"ISO88592"}},
    {28593, "ISO-8859-3", "ISO-8859-3", {"ISO88593"}},
    {28594, "ISO-8859-4", "ISO-8859-4", {"ISO88594"}},
    {28595, "ISO-8859-5", "ISO-8859-5", {"ISO88595"}},
    {28596, "ISO-8859-6", "ISO-8859-6", {"ISO88596"}},
    {28597, "ISO-8859-7", "ISO-8859-7", {"ISO88597"}},
    {28598, "ISO-8859-8", "ISO-8859-8", {"ISO88598"}},
    {28599, "ISO-8859-9", "ISO-8859-9", {"ISO88599"}},
    {28603, "ISO-8859-13", "ISO-8859-13", {"ISO885913"}},
    {28605, "ISO-8859-15", "ISO-8859-15", {"ISO885915"}},
    {932, "CP932", "Shift_JIS", {"SJIS", "SHIFTJIS", "CP932", "MS932", "WINDOWS31J"}},
    {20932, "EUC-JP", "EUC-JP", {"EUCJP", "UJIS"}},
    {936, "CP936", "GBK", {"GB2312", "GBK", "CP936", "EUCCN"}},
    {54936, "GB18030", "GB18030", {"GB18030"}},
    {950, "CP950", "Big5", {"BIG5", "CP950"}},
    {949, "CP949", "EUC-KR", {"EUCKR", "CP949", "UHC"}},
};

// A linear search over about thirty rows. A page missing from the table gives nullptr, and each
// caller then falls back to a name built from the number.
const Charset* CharsetOfPage(int codePage) {
  for (const Charset& c : kCharsets) {
    if (c.codePage == codePage) return &c;
  }
  return nullptr;
}

// For example, "windows-1251" and "Windows_1251" both become "WINDOWS1251". Only ASCII letters are
// upper-cased.
std::string SpellingKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return key;
}

// The part of a locale name between the dot and the modifier.
std::string_view CharsetPart(std::string_view name) {
  // For example, "ru_RU.KOI8-R@euro" gives "KOI8-R". A name with no dot gives an empty view, which
  // CodePageForCharset turns into 0.
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view rest = name.substr(dot + 1);
  return rest.substr(0, rest.find('@'));
}
}  // namespace

// Traced on "sr_RS.UTF-8@latin": modifier "latin", rest "sr_RS", language "sr", territory "RS",
// and the page is 65001 from the charset part. "sr_RS@latin" has no charset part, so the page
// falls to CodePageForLocale, which gives 1250. "C" and "POSIX" leave the language empty, which
// gives 1252.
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
  const int named = CodePageForCharset(CharsetPart(name));
  locale.codePage = named ? named : CodePageForLocale(locale);
  return locale;
}

// Only the aliases are compared, so a table name counts only where its key also appears among
// them. "KOI8-R" gives the key "KOI8R", which matches 20866. An empty or unknown name gives 0,
// which callers read as "no page".
int CodePageForCharset(std::string_view charset) {
  const std::string key = SpellingKey(charset);
  if (key.empty()) return 0;
  for (const Charset& c : kCharsets) {
    for (std::string_view alias : c.aliases) {
      if (!alias.empty() && alias == key) return c.codePage;
    }
  }
  return 0;
}

// Order matters: Serbian with the "latin" modifier must be caught before the Cyrillic list, or it
// would get 1251. Any other language, the empty one included, gets 1252.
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

// The function-local static is filled on the first call only, and C++ makes that initialization
// happen once even across threads.
const SystemLocale& EnvironmentLocale() {
  static const SystemLocale locale = [] {
    const char* name = FirstSetEnv({"LC_ALL", "LC_CTYPE", "LANG"});
    SystemLocale l = LocaleFromName(name ? name : "C");
    // The C library's own answer wins where it has the locale; its ASCII
    // (the C locale) names no page, so the old default stays.
    if (locale_t ctype = newlocale(LC_CTYPE_MASK, "", nullptr)) {
      if (const int page = CodePageForCharset(nl_langinfo_l(CODESET, ctype))) l.codePage = page;
      freelocale(ctype);
    }
    return l;
  }();
  return locale;
}

const SystemLocale& SystemLocaleInfo() {
  static const SystemLocale locale = [] {
    SystemLocale l = EnvironmentLocale();
    // All four fields are replaced, the page too. A language name without a charset part therefore
    // drops the C library's page in favour of that language's guess.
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
      // Only a whole string of digits with a value above zero is taken. "1251x", "0", "-5" and "
      // 1251" leave the page as it was.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (ec == std::errc() && end == text.data() + text.size() && number > 0) l.codePage = number;
    }
    return l;
  }();
  return locale;
}

int SystemCodePage() { return SystemLocaleInfo().codePage; }

// A page missing from the table still gets a name, for example 437 gives "CP437".
std::string IconvCharset(int codePage) {
  if (const Charset* c = CharsetOfPage(codePage)) return std::string(c->iconvName);
  return "CP" + std::to_string(codePage);
}

// A page missing from the table gets a windows- label, for example 437 gives "windows-437".
std::string MimeCharset(int codePage) {
  if (const Charset* c = CharsetOfPage(codePage)) return std::string(c->mimeName);
  return "windows-" + std::to_string(codePage);
}

// Text in 1252 that has no byte in 0x80–0x9F reads the same under ISO-8859-1, so it gets the more
// widely read label. Any other page, or text with such a byte, gets the page's own label.
std::string MimeCharsetOfText(std::string_view text, int codePage) {
  if (codePage == 1252 && std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x80 && b <= 0x9F;
      }))
    return "ISO-8859-1";
  return MimeCharset(codePage);
}

bool IsMultiBytePage(int codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 20932:
    case 54936:
    case 65001: return true;
    default: return false;
  }
}

// For 20932, 0x8E and 0x8F are EUC-JP's single-shift prefixes. For 65001, 0xC2–0xF4 leaves out
// continuation bytes and the starters of overlong or out-of-range forms. Pages of one byte per
// character have no lead bytes.
bool IsLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
    case 54936: return b >= 0x81 && b <= 0xFE;
    case 20932: return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
    case 65001: return b >= 0xC2 && b <= 0xF4;
    default: return false;
  }
}

// Both use the cached system page, so they never re-read the environment.
bool SystemHasLeadBytes() { return IsMultiBytePage(SystemCodePage()); }
bool IsSystemLeadByte(unsigned char byte) { return IsLeadByte(SystemCodePage(), byte); }

}  // namespace pochta
