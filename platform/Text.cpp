/*
 * Global byte-text helpers: printf-style and "%s"-only formatting, trimming of control bytes and
 * spaces, ASCII-only case mapping and comparison, integer parsing and a 1-based search. StrToInt
 * and StrToIntDef both rest on TryStrToInt; StrToInt throws ConvertError where StrToIntDef gives
 * the fallback.
 */
#include "platform/Text.h"

#include <charconv>
#include <cstdio>
#include <limits>

std::string FormatV(const char* pattern, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures; the copy is used because a va_list that has been read cannot be
  // read again for the second pass.
  const int needed = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  // A failed format (negative result) and an empty one both give an empty string.
  if (needed <= 0) return {};
  // One extra byte for the terminator vsnprintf writes; the resize below drops it.
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), pattern, args);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

std::string Format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  std::string out = FormatV(pattern, args);
  va_end(args);
  return out;
}

std::string FormatTexts(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only "%s" and "%%" are patterns; any other "%" and a final lone "%" are copied as they are,
    // so "%s=%d%" with {"a"} gives "a=%d%".
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        // A "%s" with no argument left adds nothing; surplus arguments are ignored.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

namespace {
// Every byte from 0 to 32 counts as blank; bytes above 127 do not.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
// Only ASCII letters change; every other byte keeps its value.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

std::string IntToStr(long long value) { return std::to_string(value); }

bool TryStrToInt(std::string_view s, int& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // The sign goes before any "$" or "0x", so "-$1F" gives -31.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it fails.
  if (i == s.size()) return false;
  // Parse the magnitude wide so that the most negative value still fits.
  unsigned long long magnitude = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  auto [end, ec] = std::from_chars(first, last, magnitude, base);
  // Trailing text, blanks included, fails, and so does a second sign, since from_chars takes none
  // for an unsigned value.
  if (ec != std::errc() || end != last) return false;
  // A negative limit of 2147483648 lets "-2147483648" parse while "2147483648" fails.
  const unsigned long long limit =
      negative ? 1ULL + std::numeric_limits<int>::max() : std::numeric_limits<int>::max();
  if (magnitude > limit) return false;
  value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

int StrToInt(std::string_view s) {
  int value = 0;
  if (!TryStrToInt(s, value))
    throw ConvertError("'" + std::string(s) + "' is not a valid integer value");
  return value;
}

int StrToIntDef(std::string_view s, int fallback) {
  int value = 0;
  return TryStrToInt(s, value) ? value : fallback;
}

std::size_t Pos(std::string_view sought, std::string_view s) {
  if (sought.empty()) return 0;
  const std::size_t at = s.find(sought);
  // For example, Pos("lo", "hello") gives 4.
  return at == std::string_view::npos ? 0 : at + 1;
}
