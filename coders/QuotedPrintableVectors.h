#pragma once
// The vector steps of the quoted-printable decoder. Each decodes from `from`
// on and moves `from` and `to` past what it did; the plain step in
// IdCoderQuotedPrintable.cpp does the rest, so every step gives the same
// bytes. Whole vectors are stored, up to 64 bytes past the last one decoded.

#include "coders/CoderVectors.h"

#ifdef POCHTA_CODER_X86
// 64 bytes per step, to the end of the text.
POCHTA_AVX512 void DecodeQuotedPrintableAvx512(const unsigned char*& from, const unsigned char* end, char*& to);
// 16 bytes per step while at least 18 are left: plain loads of the bytes
// ahead must stay inside the text.
POCHTA_SSSE3 void DecodeQuotedPrintableSsse3(const unsigned char*& from, const unsigned char* end, char*& to);
#endif
