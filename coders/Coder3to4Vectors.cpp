#include "coders/Coder3to4Vectors.h"

#ifdef POCHTA_CODER_X86
#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// The sixteen characters of the four groups at bytes skip to skip + 11 of
// the sixteen at p. RangeAlphabet is made of ranges, so one offset per
// range, picked by a single shuffle, turns its values into characters;
// another alphabet is looked up a quarter at a time.
template <bool kRanges>
POCHTA_SSSE3 inline __m128i EncodeTwelve(const unsigned char* p, char skip, const __m128i (&quarters)[4]) {
  // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group; multiplies
  // then move the four 6-bit fields into the four bytes of the lane.
  const __m128i spread =
      _mm_add_epi8(_mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1), _mm_set1_epi8(skip));
  __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
  const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  v = _mm_or_si128(high, low);
  if constexpr (kRanges) {
    // Range index: 0 for 26 to 51, 1 to 12 for 52 to 63, 13 below 26.
    __m128i range = _mm_subs_epu8(v, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), v), _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(v, _mm_shuffle_epi8(offsets, range));
  } else {
    // The low four bits pick a character of each quarter, the top two the quarter.
    const __m128i column = _mm_and_si128(v, _mm_set1_epi8(15));
    const __m128i quarter = _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(3));
    __m128i chars = _mm_setzero_si128();
    for (int q = 0; q < 4; ++q)
      chars = _mm_or_si128(chars, _mm_and_si128(_mm_shuffle_epi8(quarters[q], column),
                                                _mm_cmpeq_epi8(quarter, _mm_set1_epi8(static_cast<char>(q)))));
    return chars;
  }
}

template <bool kRanges>
POCHTA_SSSE3 void EncodeSsse3(const unsigned char*& from, const unsigned char* end, char*& to, const char* alphabet) {
  if (end - from < 16) return;
  // Locals: stores through a char pointer would force the references to be reloaded.
  const unsigned char* in = from;
  char* out = to;
  __m128i quarters[4];
  for (int q = 0; q < 4; ++q) quarters[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alphabet + 16 * q));
  for (; end - in >= 16; in += 12, out += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncodeTwelve<kRanges>(in, 0, quarters));
  if (in != end) {
    // One to five groups are left: steps loaded from four bytes before their
    // groups take them, the last one also some groups already done, which it
    // writes again, the same.
    const std::ptrdiff_t left = end - in;
    if (left > 12) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncodeTwelve<kRanges>(in - 4, 4, quarters));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (left - 12) / 3 * 4),
                     EncodeTwelve<kRanges>(end - 16, 4, quarters));
    out += left / 3 * 4;
    in = end;
  }
  from = in;
  to = out;
}

}  // namespace

POCHTA_SSSE3 void Encode3to4Ssse3(const unsigned char*& from, const unsigned char* end, char*& to,
                                  const char* alphabet, bool ranges) {
  (ranges ? EncodeSsse3<true> : EncodeSsse3<false>)(from, end, to, alphabet);
}

POCHTA_SSSE3 void Decode4to3Ssse3(const unsigned char*& from, const unsigned char* end, char*& to, char fillChar) {
  const unsigned char* in = from;
  char* out = to;
  const auto range = [](__m128i c, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), c));
  };
  while (end - in >= 16) {
    // Signed compares: codes above 127 fall in no range.
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i upper = range(c, 'A', 'Z'), lower = range(c, 'a', 'z'), digit = range(c, '0', '9');
    const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+')), slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
    const __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
    const __m128i fill = _mm_cmpeq_epi8(c, _mm_set1_epi8(fillChar));
    if (_mm_movemask_epi8(_mm_andnot_si128(fill, valid)) != 0xFFFF) break;
    __m128i shift = _mm_and_si128(upper, _mm_set1_epi8(-65));
    shift = _mm_or_si128(shift, _mm_and_si128(lower, _mm_set1_epi8(-71)));
    shift = _mm_or_si128(shift, _mm_and_si128(digit, _mm_set1_epi8(4)));
    shift = _mm_or_si128(shift, _mm_and_si128(plus, _mm_set1_epi8(19)));
    shift = _mm_or_si128(shift, _mm_and_si128(slash, _mm_set1_epi8(16)));
    const __m128i values = _mm_add_epi8(c, shift);
    // a b c d of each group into the 24-bit value of its 32-bit lane, then
    // the three bytes of each lane, highest first, to the front.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes =
        _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    in += 16;
    out += 12;
  }
  from = in;
  to = out;
}

// g++ 12 takes the unused "undefined" operand of its own intrinsics for an uninitialized read.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The whole alphabet fits one register, so a byte permute looks every value
// up at once. Masked loads and stores take the last groups too, however few.
POCHTA_AVX512 void Encode3to4Avx512(const unsigned char*& from, const unsigned char* end, char*& to,
                                    const char* alphabet) {
  const unsigned char* in = from;
  char* out = to;
  const __m512i table = _mm512_loadu_si512(alphabet);
  // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group; each byte of
  // a multishift then holds one 6-bit field in its low bits, which is all
  // the permute looks at.
  const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                           0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                           0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  while (in != end) {
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(end - in), 48);
    const __m512i bytes = _mm512_maskz_loadu_epi8(LowBits(take), in);
    const __m512i fields = _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, bytes));
    _mm512_mask_storeu_epi8(out, LowBits(take / 3 * 4), _mm512_permutexvar_epi8(fields, table));
    in += take;
    out += take / 3 * 4;
  }
  from = in;
  to = out;
}

// The 128-entry decode table fits two registers, and codes above 127 are
// caught by their own high bit.
POCHTA_AVX512 void Decode4to3Avx512(const unsigned char*& from, const unsigned char* end, char*& to,
                                    const std::uint8_t* decodeTable, char fillChar) {
  const unsigned char* in = from;
  char* out = to;
  const __m512i tableLow = _mm512_loadu_si512(decodeTable), tableHigh = _mm512_loadu_si512(decodeTable + 64);
  const __m512i fill = _mm512_set1_epi8(fillChar);
  // The three bytes of each 32-bit lane, highest first, to the front.
  alignas(64) static constexpr auto kPack = [] {
    std::array<std::uint8_t, 64> pack{};
    for (std::size_t k = 0; k < 48; ++k) pack[k] = static_cast<std::uint8_t>(k / 3 * 4 + 2 - k % 3);
    return pack;
  }();
  const __m512i pack = _mm512_load_si512(kPack.data());
  while (in != end) {
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(end - in), 64);
    const std::uint64_t loaded = LowBits(take);
    const __m512i chars = _mm512_maskz_loadu_epi8(loaded, in);
    const __m512i values = _mm512_permutex2var_epi8(tableLow, chars, tableHigh);
    // Outside the alphabet: 255 in the table, or a code above 127.
    const std::uint64_t odd = _mm512_movepi8_mask(_mm512_or_si512(values, chars)) |
                              _mm512_cmpeq_epi8_mask(chars, fill);
    if ((odd & loaded) != 0) break;
    // a b c d of each group into the 24-bit value of its lane, as the SSSE3 step does.
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out, LowBits(take / 4 * 3), _mm512_permutexvar_epi8(pack, groups));
    in += take;
    out += take / 4 * 3;
  }
  from = in;
  to = out;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
