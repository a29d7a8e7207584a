#pragma once
// The byte-text toolkit: trims, ASCII case, searches that respect multibyte
// characters, numbers and a few cursor steps for parsers. Text is bytes in a
// code page; views go in and, where no copy is needed, views come out.
// Positions count from 0 and npos means not found; a parse that can fail
// returns std::optional.

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace pochta {

inline constexpr std::size_t npos = std::string_view::npos;

// Bytes up to 32 count as blanks, as in a mail header.
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);

// Case rules touch ASCII letters only: a byte above 127 is a letter of the
// code page, and no rule of ours knows its case.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Every `sought` in the text replaced, left to right, never inside what
// was put in; an empty `sought` changes nothing.
void ReplaceAll(std::string& text, std::string_view sought, std::string_view with);
// CR, LF or NUL: what a command line cannot carry inside an argument.
bool HoldsLineBreakOrNul(std::string_view text);
// Byte search ignoring ASCII case; an empty `sought` is found at `from`.
std::size_t FindNoCase(std::string_view text, std::string_view sought, std::size_t from = 0);

// Bytes of the character at `i`: the whole character when the bytes from
// `i` form one in the code page, else 1 (a stray or cut-short byte stands
// alone); 0 at the end. A UTF-8 character takes 1 to 4 bytes; a lead byte
// of a double-byte page pairs with a following byte of 0x40 or above;
// EUC-JP's 0x8F starts three bytes; GB18030 has four-byte characters.
// Everything that steps through text by character steps by this.
std::size_t CharLength(std::string_view text, std::size_t i, int codePage = SystemCodePage());
// The UTF-8 step of CharLength at p, `left` > 0 bytes from the end: 1 to 4
// for a well-formed character (no overlong form, no surrogate, nothing past
// U+10FFFF), 1 for a byte that starts none. Inline, for loops that run it
// once per character.
inline std::size_t Utf8CharLength(const unsigned char* p, std::size_t left) {
  auto within = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (within(b, 0xC2, 0xDF)) {
    length = 2;
  } else if (within(b, 0xE0, 0xEF)) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (within(b, 0xF0, 0xF4)) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (left < length || !within(p[1], low, high)) return 1;
  for (std::size_t k = 2; k < length; ++k)
    if (!within(p[k], 0x80, 0xBF)) return 1;
  return length;
}
// The last position at most `limit` that is not inside a character: where
// the text may be cut. A `limit` past the end gives the size.
std::size_t CharBoundaryAtOrBefore(std::string_view text, std::size_t limit, int codePage = SystemCodePage());
// Searches that only match at the start of a character, so that a trail
// byte that looks like "\" or "@" is never taken for one. An empty `sought`
// is found at 0.
std::size_t Find(std::string_view text, std::string_view sought, int codePage = SystemCodePage());
std::size_t FindAnyOf(std::string_view text, std::string_view set, int codePage = SystemCodePage());

// A decimal int: at most one sign, then digits only, nothing around them.
std::optional<int> ParseDecimal(std::string_view s);
// Digits 0 to 9 only: no sign, no blank, no "$" or "0x". For numbers a peer
// sends, which are never written any other way.
std::optional<int> ParseDigits(std::string_view s);
// The looser form of settings and old callers: leading blanks, a sign, then
// decimal digits or hexadecimal ones after "$" or "0x".
std::optional<int> ParseDecimalOrHex(std::string_view s);

// A text that should have been a number; the message is "'%s' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// ParseDecimalOrHex, raising ConvertError where it finds no number.
int RequireDecimalOrHex(std::string_view s);
// ParseDigits, raising ConvertError where it finds no number.
int RequireDigits(std::string_view s);

// printf-style formatting into a byte string.
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* pattern, va_list args) __attribute__((format(printf, 1, 0)));
// Replaces each "%s" of the pattern by the next text; missing texts count as
// empty and extra ones are ignored. "%%" is a literal percent sign.
std::string FormatTexts(std::string_view pattern, std::initializer_list<std::string_view> texts);

// Cursor steps: each takes what it reads from the front of `in`.
void SkipBlanks(std::string_view& in);
// The text before the first `delimiter`, which is dropped as well; the
// whole text when there is none. An empty delimiter is never found.
std::string_view TakeUntil(std::string_view& in, std::string_view delimiter);
// The text up to the next CR LF, lone CR or lone LF, which is dropped.
std::string_view TakeLine(std::string_view& in);

}  // namespace pochta
