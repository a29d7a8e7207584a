#include "app/LocaleCharset.h"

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

int LocaleCodePage() { return pochta::EnvironmentLocale().codePage; }

std::string LocaleToSystem(std::string_view text) { return Between(text, LocaleCodePage(), pochta::SystemCodePage()); }
std::string SystemToLocale(std::string_view text) { return Between(text, pochta::SystemCodePage(), LocaleCodePage()); }
std::string Utf8ToLocale(std::string_view utf8) { return Between(utf8, kUtf8, LocaleCodePage()); }
std::string LocaleToUtf8(std::string_view text) { return Between(text, LocaleCodePage(), kUtf8); }
