/*
 * Converts between Shift_JIS bytes and ISO-2022-JP by arithmetic on two-byte codes, with tables
 * only for half-width katakana. ShiftJisToJis writes a mode escape only when the mode changes.
 * JisToShiftJis follows the ESC $ B and ESC ( B switches and maps each pair back. ConvertMailText
 * sends ISO-2022-JP into code page 932 through JisToShiftJis and passes everything else to the
 * charset converter.
 */
#include "coders/JapaneseText.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"

namespace {

// JIS X 0208 codes of the half-width katakana 161 to 223, and their voiced forms (0: none).
constexpr std::array<std::uint16_t, 63> kKatakana = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
    0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
    0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
    0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
    0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};

// The index is the byte minus 161, and entries not listed stay 0, which the caller reads as no
// voiced form; for example byte 0xB6 lands at index 21.
constexpr std::array<std::uint16_t, 63> MakeVoiced() {
  std::array<std::uint16_t, 63> v{};
  constexpr std::pair<int, std::uint16_t> forms[] = {
      {0xB3, 0x2574}, {0xB6, 0x252C}, {0xB7, 0x252E}, {0xB8, 0x2530}, {0xB9, 0x2532}, {0xBA, 0x2534},
      {0xBB, 0x2536}, {0xBC, 0x2538}, {0xBD, 0x253A}, {0xBE, 0x253C}, {0xBF, 0x253E}, {0xC0, 0x2540},
      {0xC1, 0x2542}, {0xC2, 0x2545}, {0xC3, 0x2547}, {0xC4, 0x2549}, {0xCA, 0x2550}, {0xCB, 0x2553},
      {0xCC, 0x2556}, {0xCD, 0x2559}, {0xCE, 0x255C}};
  for (const auto& [byte, code] : forms) v[static_cast<std::size_t>(byte - 161)] = code;
  return v;
}
constexpr std::array<std::uint16_t, 63> kVoiced = MakeVoiced();

constexpr char kEsc = '\x1B';

}  // namespace

std::string ShiftJisToJis(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool doubleByte = false;
  auto toDouble = [&] {
    if (!doubleByte) out += "\x1B$B";
    doubleByte = true;
  };
  auto putCode = [&](unsigned code) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 255);
  };
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool hasNext = i + 1 < n;
    const unsigned next = hasNext ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b < 128) {
      if (doubleByte) out += "\x1B(B";
      doubleByte = false;
      out += static_cast<char>(b);
    } else if (b == 128 || b == 160 || b >= 253) {
      // not characters of the code page
    } else if (b >= 240) {
      ++i;  // a user-defined character has no JIS code
    } else if (b >= 161 && b <= 223) {
      toDouble();
      unsigned code = kKatakana[b - 161];
      const unsigned voiced = kVoiced[b - 161];
      // A following byte 222 swaps in the voiced code and is consumed; a following 223 takes the
      // code just after the voiced one, but only for voiced codes 0x2550 to 0x255C.
      if (hasNext && next == 222 && voiced != 0) {
        code = voiced;
        ++i;
      } else if (hasNext && next == 223 && voiced >= 0x2550 && voiced <= 0x255C) {
        code = voiced + 1;
        ++i;
      }
      putCode(code);
    } else {
      // A Shift_JIS lead byte: 129 to 159 or 224 to 239.
      if (hasNext && ((next >= 64 && next <= 126) || (next >= 128 && next <= 252))) {
        toDouble();
        // Worked: lead 0x88 with trail 0x9F gives s1 24, j1 48 and j2 33, so JIS 0x3021; lead 0x81
        // with trail 0x40 gives 0x2121.
        const unsigned s1 = b - (b < 160 ? 112 : 176);
        unsigned j1 = s1 * 2 - (next < 159 ? 1 : 0);
        unsigned j2 = next < 159 ? next - (next >= 128 ? 32 : 31) : next - 126;
        putCode((j1 << 8) | j2);
      }
      // The trail byte is passed over whether or not it formed a pair, so a lead with a bad trail
      // drops both.
      ++i;
    }
  }
  if (doubleByte) out += "\x1B(B";
  return out;
}

std::string JisToShiftJis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool doubleByte = false;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] == kEsc) {
      // An ESC with fewer than two bytes after it skips only itself; other switches are skipped
      // with their two bytes and leave the mode unchanged.
      if (i + 2 < n) {
        const std::string_view pair = text.substr(i + 1, 2);
        if (pair == "$B")
          doubleByte = true;
        else if (pair == "(B")
          doubleByte = false;
        i += 3;
      } else {
        ++i;
      }
    } else if (!doubleByte) {
      out += text[i++];
    } else {
      if (i + 1 >= n) break;  // half a character
      const unsigned j1 = static_cast<unsigned char>(text[i]);
      const unsigned j2 = static_cast<unsigned char>(text[i + 1]);
      // Inverse of ShiftJisToJis: JIS 0x2121 gives s1 129 and, j1 being odd and j2 below 96, s2
      // 64, back to 0x81 0x40.
      const unsigned s1 = ((j1 - 1) >> 1) + (j1 < 95 ? 113 : 177);
      const unsigned s2 = j2 + ((j1 & 1) == 0 ? 126 : j2 < 96 ? 31 : 32);
      out += static_cast<char>(s1 & 255);
      out += static_cast<char>(s2 & 255);
      i += 2;
    }
  }
  return out;
}

std::size_t ConvertMailText(std::string_view text, std::string_view charset, int codePage, std::string& out) {
  // Only this page and label, the label matched regardless of case, take the arithmetic path,
  // which marks nothing and so returns 0.
  if (codePage == 932 && pochta::EqualsNoCase(charset, "ISO-2022-JP")) {
    out += JisToShiftJis(text);
    return 0;
  }
  return pochta::ConvertFromCharsetAppending(text, charset, codePage, out);
}
