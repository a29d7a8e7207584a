#pragma once
// XXE lines: the UUE line layout over an alphabet of letters, digits, "+" and "-".

#include <string_view>

#include "coders/IdCoderUUE.h"

inline constexpr std::string_view XXEAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr TIdDecodeTable XXEDecodeTable = MakeDecodeTable(XXEAlphabet);
inline constexpr EncodeTable XXEEncodeTable = MakeEncodeTable(XXEAlphabet);

class TIdEncoderXXE : public TIdEncoderUUEBase {
public:
  TIdEncoderXXE() : TIdEncoderUUEBase(XXEEncodeTable, '+') {}
};

class TIdDecoderXXE : public TIdDecoderUUEBase {
public:
  TIdDecoderXXE() : TIdDecoderUUEBase(XXEDecodeTable, '~') {}
};
