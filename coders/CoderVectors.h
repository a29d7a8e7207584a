#pragma once
// What the coders' vector steps share: the x86-64 guard, the marks that let
// a function use instructions beyond the build's baseline, and mask helpers.
// Only coder sources include this; which step runs is CoderStepToTake()'s choice.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define POCHTA_CODER_X86 1
#define POCHTA_SSSE3 __attribute__((target("ssse3")))
// Everything CoderStep::Avx512Vbmi stands for.
#define POCHTA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))
#endif

// The lowest n bits, n clamped to 0..64: the mask of the first n bytes of a step.
inline std::uint64_t LowBits(std::ptrdiff_t n) {
  return n >= 64 ? ~std::uint64_t{0} : n <= 0 ? 0 : (std::uint64_t{1} << n) - 1;
}
