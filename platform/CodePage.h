#pragma once
// The system's code page and language, read once from the locale
// (LC_ALL, then LC_CTYPE, then LANG) and mapped to the ANSI code page that
// a system set to that locale would use. POCHTA_CODEPAGE (a number such as
// 1251 or 932) overrides the code page; POCHTA_LANGUAGE (a locale name such
// as ja_JP) overrides the language.

#include <string>
#include <string_view>

namespace pochta {

struct SystemLocale {
  std::string language;   // lower case, e.g. "ru"; "" for the C locale
  std::string territory;  // upper case, e.g. "RU"
  std::string modifier;   // e.g. "latin"
  int codePage = 1252;
};

// Splits a locale name such as "sr_RS.UTF-8@latin" and maps it to its code page.
SystemLocale LocaleFromName(std::string_view name);
int CodePageForLocale(const SystemLocale& locale);

// Read once, on first use.
const SystemLocale& SystemLocaleInfo();
int SystemCodePage();

// Pages whose characters may take two bytes (932, 936, 949, 950).
bool IsDoubleBytePage(int codePage);
bool IsLeadByte(int codePage, unsigned char byte);
// For the system code page.
bool SystemHasLeadBytes();
bool IsSystemLeadByte(unsigned char byte);

}  // namespace pochta
