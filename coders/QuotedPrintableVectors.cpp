#include "coders/QuotedPrintableVectors.h"

#ifdef POCHTA_CODER_X86
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "coders/QuotedPrintableEscapes.h"

namespace {

// Which bytes of a vector step of kWidth bytes stay, from masks of a bit per
// byte: the "=" signs that begin a usual escape, the other "=" signs, the
// bytes inside the text and the digits of escapes from the step before.
template <int kWidth>
struct StepMasks {
  StepMasks(std::uint64_t usual, std::uint64_t odd, std::uint64_t inside, std::uint64_t carriedIn) {
    const std::uint64_t done = inside & (odd - 1) & ~odd;  // the bytes before the first odd "="
    escapes = usual & done;
    keep = done & ~carriedIn & ~(escapes << 1) & ~(escapes << 2);
    carried = (escapes >> (kWidth - 2)) | (escapes >> (kWidth - 1));
  }

  std::uint64_t escapes;  // usual escapes, decoded in place of their "="
  std::uint64_t keep;     // bytes that stay: all before the first odd "=" but the escapes' digits
  std::uint64_t carried;  // digits of this step's escapes that lie in the next step
};

// Shuffle indices that gather the bytes of an eight-byte half named by a
// mask to its front, and their count: SSSE3 has no compress, and a CPU
// with SSSE3 may lack POPCNT.
struct Squeeze {
  std::array<std::array<unsigned char, 8>, 256> indices;
  std::array<unsigned char, 256> counts;
};
constexpr Squeeze MakeSqueeze() {
  Squeeze squeeze{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char count = 0;
    for (unsigned char i = 0; i < 8; ++i)
      if (mask & (1u << i)) squeeze.indices[mask][count++] = i;
    squeeze.counts[mask] = count;
  }
  return squeeze;
}
constexpr Squeeze kSqueeze = MakeSqueeze();

// Hex values of sixteen characters, and which of them are hex digits.
// Signed compares: characters above 127 fall in no range.
POCHTA_SSSE3 inline __m128i HexValues(__m128i c, __m128i& isDigit) {
  const auto within = [](__m128i x, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), x));
  };
  // Folds upper case letters to lower; decimal digits have that bit already.
  const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i letter = within(folded, 'a', 'f');
  isDigit = _mm_or_si128(within(c, '0', '9'), letter);
  return _mm_sub_epi8(_mm_sub_epi8(folded, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
}

}  // namespace

// Every usual escape of a step is decoded in place of its "=", and its
// digits are squeezed out. A step ends before its first other "=", which is
// decoded on its own. Escapes are three bytes apart at least, so each is
// decoded whole even where its digits lie in the next step.
POCHTA_AVX512 void DecodeQuotedPrintableAvx512(const unsigned char*& from, const unsigned char* end, char*& to) {
  // Locals: stores through a char pointer would force the references to be reloaded.
  const unsigned char* p = from;
  char* out = to;
  // Hex values of the 128 ASCII characters.
  const __m512i hexLow = _mm512_loadu_si512(kHexValues.data());
  const __m512i hexHigh = _mm512_loadu_si512(kHexValues.data() + 64);
  // Digits of an escape that began in the previous step.
  std::uint64_t carried = 0;
  while (p != end) {
    // Masked loads read nothing past the end, and fill with NUL, no hex digit.
    const std::ptrdiff_t left = end - p;
    const std::uint64_t inside = LowBits(left);
    const __m512i c0 = _mm512_maskz_loadu_epi8(inside, p);
    const __m512i c1 = _mm512_maskz_loadu_epi8(LowBits(left - 1), p + 1);
    const __m512i c2 = _mm512_maskz_loadu_epi8(LowBits(left - 2), p + 2);
    const __m512i high = _mm512_permutex2var_epi8(hexLow, c1, hexHigh);
    const __m512i low = _mm512_permutex2var_epi8(hexLow, c2, hexHigh);
    // The look-up ignores bit 7: characters above 127 are ruled out apart.
    const std::uint64_t digits = _mm512_cmplt_epu8_mask(_mm512_or_si512(high, low), _mm512_set1_epi8(16)) &
                                 ~_mm512_movepi8_mask(_mm512_or_si512(c1, c2));
    // The high digit's own byte only: an invalid 255 must not spill into the next one.
    const __m512i value =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(high, _mm512_set1_epi8(15)), 4), low);
    const std::uint64_t equals = _mm512_cmpeq_epi8_mask(c0, _mm512_set1_epi8('='));
    const std::uint64_t usual = equals & digits & _mm512_cmpneq_epi8_mask(value, _mm512_set1_epi8(' '));
    const std::uint64_t odd = equals & ~usual;
    const StepMasks<64> step(usual, odd, inside, carried);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(step.keep, _mm512_mask_blend_epi8(step.escapes, c0, value)));
    out += std::popcount(step.keep);
    carried = step.carried;
    if (odd == 0) {
      p += std::min<std::ptrdiff_t>(left, 64);
    } else {
      p += std::countr_zero(odd);
      DecodeOddEscape(p, end, out);
    }
  }
  from = p;
  to = out;
}

// The AVX-512 step on 16 bytes.
POCHTA_SSSE3 void DecodeQuotedPrintableSsse3(const unsigned char*& from, const unsigned char* end, char*& to) {
  const unsigned char* p = from;
  char* out = to;
  std::uint64_t carried = 0;
  while (end - p >= 18) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i highIsDigit, lowIsDigit;
    const __m128i high = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), highIsDigit);
    const __m128i low = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), lowIsDigit);
    // The shift spills into the next byte only from a non-digit; the byte
    // before an escape is its "=", whose value, 13, spills nothing.
    const __m128i value = _mm_or_si128(_mm_slli_epi16(high, 4), low);
    const __m128i equals = _mm_cmpeq_epi8(c0, _mm_set1_epi8('='));
    const __m128i usual = _mm_andnot_si128(_mm_cmpeq_epi8(value, _mm_set1_epi8(' ')),
                                           _mm_and_si128(equals, _mm_and_si128(highIsDigit, lowIsDigit)));
    const auto usualBits = static_cast<std::uint64_t>(_mm_movemask_epi8(usual));
    const std::uint64_t odd = static_cast<std::uint64_t>(_mm_movemask_epi8(equals)) & ~usualBits;
    const StepMasks<16> step(usualBits, odd, 0xFFFF, carried);
    // Every usual escape is decoded; those after an odd "=" are not kept.
    const __m128i decoded = _mm_or_si128(_mm_and_si128(usual, value), _mm_andnot_si128(usual, c0));
    const unsigned keepLow = step.keep & 0xFF, keepHigh = step.keep >> 8;
    const __m128i gather = _mm_add_epi8(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.indices[keepLow].data())),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.indices[keepHigh].data()))),
        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    const __m128i squeezed = _mm_shuffle_epi8(decoded, gather);
    // Both halves at once, then the second again right after the first's bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), squeezed);
    out += kSqueeze.counts[keepLow];
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(squeezed));
    out += kSqueeze.counts[keepHigh];
    carried = step.carried;
    if (odd == 0) {
      p += 16;
    } else {
      p += std::countr_zero(odd);
      DecodeOddEscape(p, end, out);
    }
  }
  from = p + std::bit_width(carried);  // past the digits of the last step's escape
  to = out;
}
#endif

