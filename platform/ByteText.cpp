#include "platform/ByteText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace pochta {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool SameAscii(char a, char b) { return UpperAscii(a) == UpperAscii(b); }
}  // namespace

std::string_view TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return s.substr(b);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameAscii);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

void ReplaceAll(std::string& text, std::string_view sought, std::string_view with) {
  if (sought.empty()) return;
  for (std::size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + with.size()))
    text.replace(at, sought.size(), with);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::size_t FindNoCase(std::string_view text, std::string_view sought, std::size_t from) {
  if (from > text.size()) return npos;
  const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), sought.begin(),
                              sought.end(), SameAscii);
  if (at == text.end() && !sought.empty()) return npos;
  return static_cast<std::size_t>(at - text.begin());
}

std::size_t CharLength(std::string_view text, std::size_t i, int codePage) {
  return IsLeadByte(codePage, static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) >= 0x40
             ? 2
             : 1;
}

std::size_t Find(std::string_view text, std::string_view sought, int codePage) {
  if (!IsDoubleBytePage(codePage)) return text.find(sought);
  if (sought.empty()) return 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, codePage)) {
    if (text.substr(i, sought.size()) == sought) return i;
  }
  return npos;
}

std::size_t FindAnyOf(std::string_view text, std::string_view set, int codePage) {
  if (!IsDoubleBytePage(codePage)) return text.find_first_of(set);
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, codePage)) {
    if (set.find(text[i]) != npos) return i;
  }
  return npos;
}

std::optional<int> ParseDecimal(std::string_view s) {
  std::size_t digits = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) digits = 1;
  // from_chars takes a minus itself, so it must not see a second sign.
  if (digits == s.size() || !IsDigit(s[digits])) return std::nullopt;
  const std::size_t first = s[0] == '-' ? 0 : digits;
  int value = 0;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data() + first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<int> ParseDigits(std::string_view s) {
  if (s.empty() || !IsDigit(s[0])) return std::nullopt;
  return ParseDecimal(s);
}

std::optional<int> ParseDecimalOrHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return std::nullopt;
  // The magnitude is read wide so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data() + i, last, magnitude, base);
  if (ec != std::errc() || end != last) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  return static_cast<int>(negative ? -signedMagnitude : signedMagnitude);
}

namespace {
int Required(std::optional<int> parsed, std::string_view s) {
  if (!parsed) throw ConvertError("'" + std::string(s) + "' is not a valid integer value");
  return *parsed;
}
}  // namespace

int RequireDecimalOrHex(std::string_view s) { return Required(ParseDecimalOrHex(s), s); }

int RequireDigits(std::string_view s) { return Required(ParseDigits(s), s); }

std::string FormatV(const char* pattern, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  if (needed <= 0) return {};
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

std::string FormatTexts(std::string_view pattern, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        if (next != texts.end()) out += *next++;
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

void SkipBlanks(std::string_view& in) { in = TrimLeft(in); }

std::string_view TakeUntil(std::string_view& in, std::string_view delimiter) {
  const std::size_t at = delimiter.empty() ? npos : in.find(delimiter);
  const std::string_view head = in.substr(0, at);
  in.remove_prefix(at == npos ? in.size() : at + delimiter.size());
  return head;
}

std::string_view TakeLine(std::string_view& in) {
  // A plain scan: find_first_of tests each byte against the set with memchr.
  std::size_t end = 0;
  while (end < in.size() && in[end] != '\r' && in[end] != '\n') ++end;
  if (end == in.size()) end = npos;
  const std::string_view line = in.substr(0, end);
  if (end == npos) {
    in = {};
  } else {
    const bool crlf = in[end] == '\r' && end + 1 < in.size() && in[end + 1] == '\n';
    in.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

}  // namespace pochta
