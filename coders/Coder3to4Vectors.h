#pragma once
// The vector steps of the 3-to-4 coders. Each takes what it can from `from`
// on and moves `from` and `to` past it; the plain steps in IdCoder3to4.cpp
// do the rest, so every step gives the same bytes.

#include <cstdint>

#include "coders/CoderVectors.h"

#ifdef POCHTA_CODER_X86
// Whole groups, twelve bytes per step, for any alphabet of 64 characters;
// ranges says it is RangeAlphabet, which needs no look-ups. Takes nothing
// when fewer than sixteen bytes lie between from and end.
POCHTA_SSSE3 void Encode3to4Ssse3(const unsigned char*& from, const unsigned char* end, char*& to,
                                  const char* alphabet, bool ranges);
// RangeAlphabet only, sixteen characters per step, up to the first step that
// holds the fill character or one outside the alphabet. Sixteen bytes are
// stored per step.
POCHTA_SSSE3 void Decode4to3Ssse3(const unsigned char*& from, const unsigned char* end, char*& to, char fillChar);

// Every whole group, forty-eight bytes per step, for any alphabet.
POCHTA_AVX512 void Encode3to4Avx512(const unsigned char*& from, const unsigned char* end, char*& to,
                                    const char* alphabet);
// Sixty-four characters per step, for any alphabet, up to the first step
// that holds the fill character or one outside the alphabet.
POCHTA_AVX512 void Decode4to3Avx512(const unsigned char*& from, const unsigned char* end, char*& to,
                                    const std::uint8_t* decodeTable, char fillChar);
#endif
