#pragma once
// Small byte-text helpers every layer uses. Text is a byte string in the
// system code page; case rules here touch ASCII letters only.

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>

// A text that should have been a number; the message is "'%s' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// printf-style formatting into a byte string.
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* pattern, va_list args) __attribute__((format(printf, 1, 0)));

// Replaces each "%s" of the template by the next argument; missing arguments
// count as empty and extra ones are ignored. "%%" is a literal percent sign.
std::string FormatTexts(std::string_view pattern, std::initializer_list<std::string_view> args);

// Characters with codes up to 32 count as blanks here.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);

std::string IntToStr(long long value);
// Decimal with optional leading blanks and sign, or hexadecimal after "$" or "0x".
bool TryStrToInt(std::string_view s, int& value);
int StrToInt(std::string_view s);  // throws ConvertError
int StrToIntDef(std::string_view s, int fallback);

// 1-based position of the first occurrence, 0 when absent or when sought is empty.
std::size_t Pos(std::string_view sought, std::string_view s);
