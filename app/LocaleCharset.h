#pragma once
// The locale's own character set, which the terminal, the command line, the
// environment and the user's files speak. The system code page is the same
// set unless POCHTA_CODEPAGE or POCHTA_LANGUAGE names another; text crosses
// between the two here, and the program's own texts (UTF-8 in the source)
// reach the console in the locale's set. A character the target lacks
// becomes a mark, never dropped.

#include <string>
#include <string_view>

// The locale's page as the system page is found, without the overrides:
// the C library's character set of the locale, else the page its name
// suggests (the C locale: 1252). Read once.
int LocaleCodePage();

// Text of the locale (an option, a setting, a password) into the system page.
std::string LocaleToSystem(std::string_view text);
// Text of the system page for the locale: a file name, a line for the console.
std::string SystemToLocale(std::string_view text);
// A program text (UTF-8) for the console.
std::string Utf8ToLocale(std::string_view utf8);
// Text of the locale into UTF-8, such as the program's name for --help.
std::string LocaleToUtf8(std::string_view text);
