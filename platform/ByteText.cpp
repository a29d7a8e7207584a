/*
 * Implements the byte-text helpers: ASCII-only case and trimming, code-page-aware stepping and
 * searching, integer parsing on std::from_chars, printf and "%s" formatting, and cursor steps that
 * consume the front of a view. CharLength alone knows character widths; CharBoundaryAtOrBefore,
 * Find and FindAnyOf step by it wherever a plain byte search could land on a trail byte, and use
 * std::string_view searches otherwise. The parsers return std::nullopt on any bad input, and the
 * Require forms turn that into ConvertError.
 */
#include "platform/ByteText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace pochta {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes above 127 and non-letters are left alone by UpperAscii, so they match only themselves.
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
  // The next search starts after the inserted text, so a `with` holding `sought` is never replaced
  // again: "a" to "aa" in "aa" gives "aaaa" and stops.
  for (std::size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + with.size()))
    text.replace(at, sought.size(), with);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone the view would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::size_t FindNoCase(std::string_view text, std::string_view sought, std::size_t from) {
  // A start past the end finds nothing; a start equal to the size still lets an empty `sought`
  // match there.
  if (from > text.size()) return npos;
  const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), sought.begin(),
                              sought.end(), SameAscii);
  // std::search returns its start for an empty pattern, so reaching the end means not found only
  // when something was sought; an empty `sought` from 5 in a 5-byte text gives 5.
  if (at == text.end() && !sought.empty()) return npos;
  return static_cast<std::size_t>(at - text.begin());
}

namespace {
bool Within(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }


std::size_t EucJpLength(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  // Each branch needs every byte it counts in range and present; a short or out-of-range sequence
  // leaves the lead byte standing alone as 1.
  if (b == 0x8E) return left >= 2 && Within(p[1], 0xA1, 0xDF) ? 2 : 1;
  if (b == 0x8F) return left >= 3 && Within(p[1], 0xA1, 0xFE) && Within(p[2], 0xA1, 0xFE) ? 3 : 1;
  return Within(b, 0xA1, 0xFE) && left >= 2 && Within(p[1], 0xA1, 0xFE) ? 2 : 1;
}

std::size_t Gb18030Length(const unsigned char* p, std::size_t left) {
  // A second byte from 0x30 to 0x39 commits to the four-byte form; any other second byte from 0x40
  // up, except 0x7F and 0xFF, makes a pair.
  if (!Within(p[0], 0x81, 0xFE) || left < 2) return 1;
  if (Within(p[1], 0x30, 0x39))
    return left >= 4 && Within(p[2], 0x81, 0xFE) && Within(p[3], 0x30, 0x39) ? 4 : 1;
  return p[1] >= 0x40 && p[1] != 0x7F && p[1] != 0xFF ? 2 : 1;
}

// In UTF-8 a byte that is no continuation byte always starts a character,
// so a search for such a byte needs no walk from the start.
bool StartsCharacterAnywhere(int codePage, unsigned char b) {
  return codePage == 65001 && !Within(b, 0x80, 0xBF);
}
}  // namespace

std::size_t CharLength(std::string_view text, std::size_t i, int codePage) {
  if (i >= text.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const std::size_t left = text.size() - i;
  switch (codePage) {
    case 65001: return Utf8CharLength(p, left);
    case 20932: return EucJpLength(p, left);
    case 54936: return Gb18030Length(p, left);
    // Any other page is treated as at most double-byte: a lead byte by IsLeadByte takes the next
    // byte only when it is 0x40 or above.
    default: return IsLeadByte(codePage, p[0]) && left >= 2 && p[1] >= 0x40 ? 2 : 1;
  }
}

std::size_t CharBoundaryAtOrBefore(std::string_view text, std::size_t limit, int codePage) {
  if (limit >= text.size()) return text.size();
  // In a single-byte page every position is a boundary.
  if (!IsMultiBytePage(codePage)) return limit;
  if (codePage == 65001) {
    // A character that holds `limit` starts at most three bytes before it,
    // on a lead byte, which never stands inside another character.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
      const std::size_t start = limit - back;
      // E.g. limit 5 with a three-byte character at 3: back 1 meets a trail byte, back 2 finds the
      // lead at 3, and length 3 exceeds 2, so 3 comes back; a two-byte lead at 3 ends at 5, so 5
      // stays. A malformed lead has length 1 and never moves the cut.
      if (IsLeadByte(codePage, static_cast<unsigned char>(text[start])))
        return CharLength(text, start, codePage) > back ? start : limit;
    }
    return limit;
  }
  // The other pages' trail bytes look like lead bytes: only a walk from the
  // start knows where characters begin.
  std::size_t at = 0;
  // E.g. limit 3 in a double-byte page with pairs at 0 and 2: `at` goes 0, then 2, where next
  // would be 4, past 3, so the cut falls at 2.
  while (at < limit) {
    const std::size_t next = at + CharLength(text, at, codePage);
    if (next > limit) return at;
    at = next;
  }
  return at;
}

std::size_t Find(std::string_view text, std::string_view sought, int codePage) {
  if (sought.empty()) return 0;
  // A match found by plain byte search can only start a character on a single-byte page, or in
  // UTF-8 when `sought` opens with a non-continuation byte.
  if (!IsMultiBytePage(codePage) || StartsCharacterAnywhere(codePage, static_cast<unsigned char>(sought[0])))
    return text.find(sought);
  // Only character starts are tried, so a match beginning on a trail byte is skipped; CharLength
  // is at least 1 inside the text, so the loop always advances.
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, codePage)) {
    if (text.substr(i, sought.size()) == sought) return i;
  }
  return npos;
}

std::size_t FindAnyOf(std::string_view text, std::string_view set, int codePage) {
  // The byte search is taken when every byte of the set must start a character; an empty set
  // passes all_of and gets npos from find_first_of.
  if (!IsMultiBytePage(codePage) || std::all_of(set.begin(), set.end(), [&](char c) {
        return StartsCharacterAnywhere(codePage, static_cast<unsigned char>(c));
      }))
    return text.find_first_of(set);
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, codePage)) {
    // Only the first byte of each character is compared with the set.
    if (set.find(text[i]) != npos) return i;
  }
  return npos;
}

std::optional<int> ParseDecimal(std::string_view s) {
  std::size_t digits = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) digits = 1;
  // from_chars takes a minus itself, so it must not see a second sign.
  if (digits == s.size() || !IsDigit(s[digits])) return std::nullopt;
  // "-42": digits is 1, s[1] is a digit, and first drops back to 0 so from_chars reads the minus;
  // "+42" starts at 1, since from_chars refuses a plus; "--4" fails the digit test.
  const std::size_t first = s[0] == '-' ? 0 : digits;
  int value = 0;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data() + first, last, value);
  // Overflow yields result_out_of_range and trailing bytes leave end short of last; both give
  // std::nullopt.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<int> ParseDigits(std::string_view s) {
  // Testing the first byte keeps ParseDecimal's sign handling unreached: "+5" and "-5" are
  // refused.
  if (s.empty() || !IsDigit(s[0])) return std::nullopt;
  return ParseDecimal(s);
}

std::optional<int> ParseDecimalOrHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // Only spaces are skipped here, and the sign comes before any "$" or "0x", as in "-$1F".
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with nothing after it, such as "-" or "0x", is no number.
  if (i == s.size()) return std::nullopt;
  // The magnitude is read wide so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data() + i, last, magnitude, base);
  if (ec != std::errc() || end != last) return std::nullopt;
  // A negative value may reach INT_MAX + 1, the magnitude of INT_MIN, while a positive one stops
  // at INT_MAX; with a 32-bit int, "-2147483648" passes and "2147483648" is refused.
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  // Negating in 64 bits keeps INT_MIN's magnitude from overflowing before the cast back to int.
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
  // The first call only measures, on a copy, because a va_list can be walked once and the second
  // call needs its own.
  const int needed = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  // A format error (negative) and an empty result both give an empty string.
  if (needed <= 0) return {};
  // One byte more for the NUL vsnprintf writes, cut off by the resize: 5 needed means a 6-byte
  // buffer trimmed to 5.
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
    // A '%' at the end or before any other byte is copied as it stands: "50%" and "%d" come out
    // unchanged.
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
  // Treating an empty delimiter as not found takes the whole input, where find would match it at 0
  // and give an empty head.
  const std::size_t at = delimiter.empty() ? npos : in.find(delimiter);
  const std::string_view head = in.substr(0, at);
  // E.g. "a: b" with ": " gives "a" and leaves "b"; "ab" with no ": " gives "ab" and leaves `in`
  // empty.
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
    // CR LF is dropped as one break, a lone CR or LF as one byte: "a\r\rb" gives "a" and leaves
    // "\rb", whose next line is empty.
    const bool crlf = in[end] == '\r' && end + 1 < in.size() && in[end + 1] == '\n';
    in.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

}  // namespace pochta
