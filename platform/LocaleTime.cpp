/*
 * Gives a locale's short month names and time separator in a chosen code page. TimeNamesForLocale
 * opens the locale with newlocale, retrying a bare name in its UTF-8 form, and reads the names and
 * the time format with nl_langinfo_l. One iconv converter, from the locale's character set to the
 * page, serves every string. The C names are replaced only when all twelve months and the
 * separator convert to non-empty text. SystemTimeNames computes the result once for the locale the
 * environment names.
 */
#include "platform/LocaleTime.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <optional>

#include "platform/CodePage.h"

namespace pochta {

namespace {
LocaleTimeNames CNames() {
  return {{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}, ":"};
}

// The locale's own bytes in the code page; nothing when a character does not fit.
std::optional<std::string> Convert(iconv_t converter, std::string_view text) {
  std::string in(text);
  // Room for four output bytes per input byte plus eight; a conversion needing more makes iconv
  // fail, which gives nothing.
  std::string out(in.size() * 4 + 8, '\0');
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  // Resets the shift state, as one converter serves all thirteen strings in turn.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  // Lets a stateful encoding write its closing shift sequence.
  if (iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

// The first literal between two conversions of the time format ("%H:%M:%S"
// gives ":"); ":" for formats such as "%T" that hold none.
std::string SeparatorOf(std::string_view format) {
  bool afterConversion = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      while (i < format.size() && std::string_view("EO-_0^#").find(format[i]) != std::string_view::npos) ++i;
      afterConversion = true;
      continue;
    }
    // Literals before the first conversion, and spaces, are passed over; the literal ends at the
    // next '%' or space, so "%l.%M %p" gives ".".
    if (afterConversion && format[i] != ' ') {
      std::size_t end = i + 1;
      while (end < format.size() && format[end] != '%' && format[end] != ' ') ++end;
      return std::string(format.substr(i, end - i));
    }
  }
  return ":";
}

locale_t OpenLocale(std::string_view name) {
  const std::string text(name);
  if (text.empty()) return nullptr;
  // The character-type category is asked for as well, so CODESET reports the locale's own
  // character set.
  if (locale_t l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, text.c_str(), nullptr)) return l;
  // A bare name such as "ru_RU" is installed under its UTF-8 form.
  if (text.find('.') == std::string::npos) {
    const auto at = text.find('@');
    // "sr_RS@latin" becomes "sr_RS.UTF-8@latin".
    const std::string utf8 = text.substr(0, at) + ".UTF-8" + (at == std::string::npos ? "" : text.substr(at));
    return newlocale(LC_TIME_MASK | LC_CTYPE_MASK, utf8.c_str(), nullptr);
  }
  return nullptr;
}

const char* UserLocaleName() {
  // First non-empty value wins; an empty variable counts as unset.
  for (const char* name : {"POCHTA_LANGUAGE", "LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}
}  // namespace

LocaleTimeNames TimeNamesForLocale(std::string_view localeName, int codePage) {
  LocaleTimeNames names = CNames();
  locale_t locale = OpenLocale(localeName);
  if (!locale) return names;
  const std::string target = IconvCharset(codePage);
  // iconv_open takes the target first, then the source, the locale's character set.
  iconv_t converter = iconv_open(target.c_str(), nl_langinfo_l(CODESET, locale));
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    LocaleTimeNames found;
    bool whole = true;
    // Stops at the first month that fails or converts to nothing.
    for (int m = 0; m < 12 && whole; ++m) {
      const std::optional<std::string> name = Convert(converter, nl_langinfo_l(ABMON_1 + m, locale));
      whole = name && !name->empty();
      if (whole) found.shortMonths[static_cast<std::size_t>(m)] = *name;
    }
    const std::optional<std::string> separator = Convert(converter, SeparatorOf(nl_langinfo_l(T_FMT, locale)));
    if (whole && separator && !separator->empty()) {
      found.timeSeparator = *separator;
      // All or nothing: one missing name leaves every C name in place.
      names = found;
    }
    iconv_close(converter);
  }
  // Freed only after every nl_langinfo_l string has been converted, since those strings belong to
  // the locale.
  freelocale(locale);
  return names;
}

const LocaleTimeNames& SystemTimeNames() {
  // A function-local static: the environment is read on the first call only, and later changes are
  // not seen.
  static const LocaleTimeNames names = TimeNamesForLocale(UserLocaleName(), SystemCodePage());
  return names;
}

}  // namespace pochta
