#pragma once
// UUE lines: a length character, then the bytes three to four. The XXE
// coders share the line handling and differ in alphabet only.

#include <string_view>

#include "coders/IdCoder3to4.h"

// Value 0 is the backquote; values 1 to 63 are the characters "!" to "_".
inline constexpr std::string_view UUEAlphabet =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
inline constexpr TIdDecodeTable UUEDecodeTable = MakeDecodeTable(UUEAlphabet);
inline constexpr EncodeTable UUEEncodeTable = MakeEncodeTable(UUEAlphabet);

class TIdEncoderUUEBase : public TIdEncoder3to4 {
public:
  // One line: the length character, then the encoded bytes. A line carries
  // at most 63 bytes; asking for more raises EIdException before reading.
  std::string EncodeFromStream(pochta::Stream& source, std::int64_t byteLimit) override;

protected:
  using TIdEncoder3to4::TIdEncoder3to4;
};

class TIdEncoderUUE : public TIdEncoderUUEBase {
public:
  TIdEncoderUUE() : TIdEncoderUUEBase(UUEEncodeTable, '`') {}
};

class TIdDecoderUUEBase : public TIdDecoder4to3 {
public:
  // Decodes one line: exactly the bytes its length character announces.
  // Characters beyond that are ignored; missing ones count as value 0.
  void DecodeInto(std::string_view line, pochta::Stream& destination) override;

protected:
  TIdDecoderUUEBase(const TIdDecodeTable& decodeTable, char fillChar);

private:
  char zeroChar_;  // the character of value 0, for lines cut short
};

class TIdDecoderUUE : public TIdDecoderUUEBase {
public:
  TIdDecoderUUE() : TIdDecoderUUEBase(UUEDecodeTable, '~') {}

  // Blanks read as backquotes: some encoders write the blank for value 0.
  void DecodeInto(std::string_view line, pochta::Stream& destination) override;
};

// The text of the failure when a line would carry more than 63 bytes.
inline constexpr const char* TooManyBytesForOneLine = "Too many bytes for one encoded line.";
