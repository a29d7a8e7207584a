/*
 * Binds the Base64 alphabet to the generic three-to-four coders: both tables are built from it at
 * compile time, and both directions pad with "=".
 */
#pragma once
// Base64 in the alphabet of RFC 2045.

#include <string_view>

#include "coders/IdCoder3to4.h"

inline constexpr std::string_view Base64Alphabet = RangeAlphabet;
inline constexpr TIdDecodeTable Base64DecodeTable = MakeDecodeTable(Base64Alphabet);
inline constexpr EncodeTable Base64EncodeTable = MakeEncodeTable(Base64Alphabet);

class TIdEncoderMIME : public TIdEncoder3to4 {
public:
  TIdEncoderMIME() : TIdEncoder3to4(Base64EncodeTable, '=') {}
};

class TIdDecoderMIME : public TIdDecoder4to3 {
public:
  TIdDecoderMIME() : TIdDecoder4to3(Base64DecodeTable, '=') {}
};
