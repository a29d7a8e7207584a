#include "platform/Utf8Vectors.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define POCHTA_UTF8_X86 1
#endif

namespace pochta {

#ifdef POCHTA_UTF8_X86
namespace {

// Each byte with the byte before it (and the two before that) is looked up
// by nibbles in three tables whose bits name the faults a pair can show; a
// bit left in all three is a fault. Continuations after a continuation are
// right only where a three- or four-byte character needs them.
constexpr char kTooShort = 1;      // a lead without its continuation
constexpr char kTooLong = 2;       // a continuation after ASCII
constexpr char kOverlong3 = 4;     // E0 80..9F
constexpr char kTooLarge = 8;      // past U+10FFFF
constexpr char kSurrogate = 16;    // ED A0..BF
constexpr char kOverlong2 = 32;    // C0 or C1
constexpr char kTooLarge1000 = 64; // F4 90.. and F5..
constexpr char kOverlong4 = 64;    // F0 80..8F
constexpr char kTwoContinuations = static_cast<char>(128);
constexpr char kCarry = kTooShort | kTooLong | kTwoContinuations;

__attribute__((target("ssse3"))) std::size_t CheckedBlocksSsse3(const unsigned char* p, std::size_t left) {
  const __m128i byte1High = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoContinuations,
      kTwoContinuations, kTwoContinuations, kTwoContinuations, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m128i byte1Low = _mm_setr_epi8(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                         kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                         kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
  constexpr char kAfterLead = kTooLong | kOverlong2 | kTwoContinuations;
  const __m128i byte2High = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kAfterLead | kOverlong3 | kTooLarge1000 | kOverlong4, kAfterLead | kOverlong3 | kTooLarge,
      kAfterLead | kSurrogate | kTooLarge, kAfterLead | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  // A block's last bytes that begin a character the next block must finish.
  const __m128i lastLeads = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                          static_cast<char>(0xC0 - 1));
  __m128i previous = _mm_setzero_si128();
  std::size_t at = 0;
  for (; at + 16 <= left; at += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i fault;
    if (_mm_movemask_epi8(input) == 0) {
      fault = _mm_subs_epu8(previous, lastLeads);
    } else {
      const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
      const __m128i special = _mm_and_si128(
          _mm_and_si128(_mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                        _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, nibble))),
          _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
      const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14), _mm_set1_epi8(0xE0 - 0x80));
      const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13), _mm_set1_epi8(0xF0 - 0x80));
      const __m128i needed = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      fault = _mm_xor_si128(needed, special);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(fault, _mm_setzero_si128())) != 0xFFFF) break;
    previous = input;
  }
  return at;
}

bool HasSsse3() {
  __builtin_cpu_init();  // in case this runs before the runtime's own start-up code
  return __builtin_cpu_supports("ssse3");
}
const bool hasSsse3 = HasSsse3();
std::atomic<bool> useVectors{true};

}  // namespace

std::size_t CheckedUtf8Blocks(const unsigned char* p, std::size_t left) {
  return hasSsse3 && useVectors.load(std::memory_order_relaxed) ? CheckedBlocksSsse3(p, left) : 0;
}

void UseUtf8Vectors(bool use) { useVectors.store(use); }
#else
std::size_t CheckedUtf8Blocks(const unsigned char*, std::size_t) { return 0; }
void UseUtf8Vectors(bool) {}
#endif

}  // namespace pochta
