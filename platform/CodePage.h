#pragma once
// The system's code page and language. The code page is the character set
// of the user's locale (LC_ALL, then LC_CTYPE, then LANG), as the C library
// reports it, numbered as a Windows code page (UTF-8 is 65001); the C
// locale's ASCII, or a locale the system lacks, falls back to the page the
// name's character set, else its language, suggests. POCHTA_CODEPAGE (a
// number such as 1251, 932 or 65001) overrides the code page;
// POCHTA_LANGUAGE (a locale name such as ja_JP or ru_RU.KOI8-R) overrides
// the language and, like the locale, the page.

#include <string>
#include <string_view>

namespace pochta {

struct SystemLocale {
  std::string language;   // lower case, e.g. "ru"; "" for the C locale
  std::string territory;  // upper case, e.g. "RU"
  std::string modifier;   // e.g. "latin"
  int codePage = 1252;
};

// Splits a locale name such as "sr_RS.UTF-8@latin" and maps it to its code
// page: the character set after the dot when it names one we know, else
// the page of the language.
SystemLocale LocaleFromName(std::string_view name);
int CodePageForLocale(const SystemLocale& locale);
// The page of a character set name as the C library or a mail names it
// ("UTF-8", "CP1251", "koi8r", "ISO-8859-5", "eucJP"); 0 for one we do not know.
int CodePageForCharset(std::string_view charset);

// Read once, on first use.
const SystemLocale& SystemLocaleInfo();
// The locale as the environment names it, before POCHTA_LANGUAGE and
// POCHTA_CODEPAGE: what the terminal and the user's files speak.
const SystemLocale& EnvironmentLocale();
int SystemCodePage();

// The names of a page's character set: what iconv opens, and what a mail
// labels such text with. A page outside our table gets "CP<n>" and
// "windows-<n>".
std::string IconvCharset(int codePage);
std::string MimeCharset(int codePage);
// The label for this text in this page: 1252 text whose bytes are all
// Latin-1 (nothing in 0x80 to 0x9F) is labelled "ISO-8859-1", which more
// readers know; other text gets the page's own label.
std::string MimeCharsetOfText(std::string_view text, int codePage);

// Pages whose characters may take more than one byte: the double-byte
// pages (932, 936, 949, 950), EUC-JP (20932), GB18030 (54936) and UTF-8.
bool IsMultiBytePage(int codePage);
// A byte that can start a character of more than one byte (whether it
// does depends on the bytes after it: CharLength in ByteText.h).
bool IsLeadByte(int codePage, unsigned char byte);
// For the system code page.
bool SystemHasLeadBytes();
bool IsSystemLeadByte(unsigned char byte);

}  // namespace pochta
