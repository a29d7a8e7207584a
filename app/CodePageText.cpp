/*
 * Converts text between the single-byte pages 1250 to 1257, UTF-16 and UTF-8. Bytes to UTF-16 is a
 * direct lookup in the page's forward table. The way back binary-searches a table of (code point,
 * byte) pairs per page; these tables are built for all eight pages on the first call for any page
 * and then shared for good. The UTF-8 and UTF-16 conversions are done by hand. Malformed input
 * becomes U+FFFD, and a code point a page lacks becomes '?'.
 */
#include "app/CodePageText.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {
// The page range sets the table index, page minus kFirstPage: page 1251 is at index 1, and there
// are eight tables in all.
constexpr int kFirstPage = 1250;
constexpr int kLastPage = 1257;

using ReverseTable = std::vector<std::pair<char16_t, unsigned char>>;

// Code point to byte, sorted by code point; built once for every page.
const ReverseTable& ReverseTableFor(int codePage) {
  // A function-local static, so the lambda runs once, on the first call, and the language makes
  // that first run safe when several threads call at once.
  static const auto tables = [] {
    std::array<ReverseTable, kLastPage - kFirstPage + 1> all;
    for (int page = kFirstPage; page <= kLastPage; ++page) {
      const char16_t* forward = SingleBytePageTable(page);
      ReverseTable& reverse = all[static_cast<std::size_t>(page - kFirstPage)];
      // Each of the 256 bytes adds one pair, so every byte can be found again from its code point.
      for (int b = 0; b < 256; ++b) reverse.emplace_back(forward[b], static_cast<unsigned char>(b));
      // Pairs are ordered by code point first and then by byte. If two bytes share a code point,
      // the lower byte comes first, and lower_bound finds that one.
      std::sort(reverse.begin(), reverse.end());
    }
    return all;
  }();
  // at() throws std::out_of_range for a page outside 1250 to 1257, instead of reading past the
  // array.
  return tables.at(static_cast<std::size_t>(codePage - kFirstPage));
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Splits a code point above the first plane into a pair. For U+1F600 the offset is 0xF600, so
    // the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}
}  // namespace

std::u16string SingleByteToUnicode(std::string_view bytes, int codePage) {
  const char16_t* table = SingleBytePageTable(codePage);
  std::u16string text;
  text.reserve(bytes.size());
  // One UTF-16 unit per byte, so the result has exactly as many units as the input has bytes.
  for (char b : bytes) text += table[static_cast<unsigned char>(b)];
  return text;
}

std::string UnicodeToSingleByte(std::u16string_view text, int codePage) {
  const ReverseTable& reverse = ReverseTableFor(codePage);
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A whole pair uses two units but adds one '?'. A lone surrogate falls through to the lookup
    // and becomes '?' unless the page holds it.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;  // no single-byte page holds a character beyond the first plane
      bytes += '?';
      continue;
    }
    // Byte 0 as the second key makes lower_bound stop at the first pair with this code point.
    const auto found = std::lower_bound(reverse.begin(), reverse.end(), std::make_pair(c, static_cast<unsigned char>(0)));
    bytes += found != reverse.end() && found->first == c ? static_cast<char>(found->second) : '?';
  }
  return bytes;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string text;
  text.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      text += static_cast<char16_t>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      text += u'\uFFFD';
      ++i;
      continue;
    }
    // True only when every continuation byte the lead asks for is inside the input.
    bool valid = i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // `least` rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Encoded
    // surrogates are rejected too.
    if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      text += u'\uFFFD';
      // Only the lead byte is skipped, so the next byte is read again as a lead. E2 82 41 gives
      // U+FFFD for E2, U+FFFD for 82, then 'A'.
      ++i;
      continue;
    }
    AppendUtf16(text, c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return text;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Joins a pair back into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    // The code point's range picks the length, one to four bytes. Lone surrogates were already
    // turned into U+FFFD above.
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}
