#pragma once
// How the quoted-printable decoder reads an "=": the rules its plain step
// (IdCoderQuotedPrintable.cpp) and its vector steps (QuotedPrintableVectors.cpp)
// share. Inline: they come once per line or more, and a call costs.

#include <array>
#include <cstring>

inline bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// Hex digit values, 255 for any other character.
constexpr std::array<unsigned char, 256> MakeHexValues() {
  std::array<unsigned char, 256> v{};
  v.fill(255);
  for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 6; ++i) {
    v['A' + i] = static_cast<unsigned char>(10 + i);
    v['a' + i] = static_cast<unsigned char>(10 + i);
  }
  return v;
}
inline constexpr std::array<unsigned char, 256> kHexValues = MakeHexValues();

// "=" and two hex digits for a byte other than a blank: what the encoder
// writes everywhere but before a line break.
inline bool IsUsualEscape(unsigned high, unsigned low) { return (high | low) < 16 && !(high == 2 && low == 0); }

// Any other "=", at p: a stray one is dropped, a single hex digit is
// accepted, and a soft break or an escaped blank takes up to two CR or LF
// after it; the blank comes out as " \r\n".
inline void DecodeOddEscape(const unsigned char*& p, const unsigned char* end, char*& out) {
  ++p;
  if (p == end) return;  // a final "=" is dropped
  unsigned value = 0;
  int digits = 0;
  while (digits < 2 && p != end && kHexValues[*p] != 255) {
    value = value * 16 + kHexValues[*p++];
    ++digits;
  }
  if (digits == 0 || (value == 32 && p != end && IsBreak(*p))) {
    if (digits != 0) {
      std::memcpy(out, " \r\n", 3);
      out += 3;
    }
    for (int i = 0; i < 2 && p != end && IsBreak(*p); ++i) ++p;
  } else {
    *out++ = static_cast<char>(value);
  }
}
