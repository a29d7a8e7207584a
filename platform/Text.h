#pragma once
// The byte-text helpers under their old global names, kept only so that the
// callers not yet moved to platform/ByteText.h (namespace pochta) still
// build. They are on the way out: new code uses the toolkit, and nothing in
// platform/ or message/ includes this header.

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ByteText.h"

using pochta::ConvertError;

inline std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  std::string out = pochta::FormatV(pattern, args);
  va_end(args);
  return out;
}
inline std::string FormatV(const char* pattern, va_list args) __attribute__((format(printf, 1, 0)));
inline std::string FormatV(const char* pattern, va_list args) { return pochta::FormatV(pattern, args); }
inline std::string FormatTexts(std::string_view pattern, std::initializer_list<std::string_view> args) {
  return pochta::FormatTexts(pattern, args);
}

// These return copies, where the toolkit returns views.
inline std::string Trim(std::string_view s) { return std::string(pochta::Trim(s)); }
inline std::string TrimLeft(std::string_view s) { return std::string(pochta::TrimLeft(s)); }
inline std::string TrimRight(std::string_view s) { return std::string(pochta::TrimRight(s)); }

inline std::string UpperCase(std::string_view s) { return pochta::UpperCase(s); }
inline std::string LowerCase(std::string_view s) { return pochta::LowerCase(s); }
inline bool SameText(std::string_view a, std::string_view b) { return pochta::EqualsNoCase(a, b); }
inline bool StartsText(std::string_view prefix, std::string_view s) { return pochta::StartsWithNoCase(s, prefix); }

inline std::string IntToStr(long long value) { return std::to_string(value); }
// Decimal with optional leading blanks and sign, or hexadecimal after "$" or "0x".
inline bool TryStrToInt(std::string_view s, int& value) {
  const auto parsed = pochta::ParseDecimalOrHex(s);
  if (parsed) value = *parsed;
  return parsed.has_value();
}
inline int StrToInt(std::string_view s) { return pochta::RequireDecimalOrHex(s); }
inline int StrToIntDef(std::string_view s, int fallback) { return pochta::ParseDecimalOrHex(s).value_or(fallback); }

// 1-based position of the first occurrence, 0 when absent or when sought is empty.
inline std::size_t Pos(std::string_view sought, std::string_view s) {
  if (sought.empty()) return 0;
  const std::size_t at = s.find(sought);
  return at == std::string_view::npos ? 0 : at + 1;
}
