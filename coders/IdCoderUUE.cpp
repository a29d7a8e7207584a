/*
 * Frames three-to-four coding as UUE-style lines. The encoder lets the base class encode, then
 * puts first the alphabet character for the number of bytes it actually read. The decoder reads
 * that character, pads or cuts the rest of the line to whole groups of four with fill characters
 * marking a short tail, and hands it to the base decoder.
 */
#include "coders/IdCoderUUE.h"

#include <algorithm>

#include "net/IdException.h"
#include "platform/Stream.h"

using pochta::Stream;

std::string TIdEncoderUUEBase::EncodeFromStream(Stream& source, std::int64_t byteLimit) {
  // The length character has 64 values: a longer line could not say its length.
  if ((byteLimit == NoByteLimit || byteLimit % 3 == 0) && BytesToEncode(source, byteLimit) > 63)
    throw EIdException(TooManyBytesForOneLine);
  const std::int64_t before = source.Position();
  std::string encoded = TIdEncoder3to4::EncodeFromStream(source, byteLimit);
  // Measured on the stream, not taken from the limit, so a short source gets the count it really
  // gave.
  const auto consumed = static_cast<std::size_t>(source.Position() - before);
  encoded.insert(encoded.begin(), CodingTable()[consumed]);
  return encoded;
}

TIdDecoderUUEBase::TIdDecoderUUEBase(const TIdDecodeTable& decodeTable, char fillChar)
    : TIdDecoder4to3(decodeTable, fillChar), zeroChar_('\0') {
  const auto zero = std::find(decodeTable.begin(), decodeTable.end(), 0);
  if (zero != decodeTable.end()) zeroChar_ = static_cast<char>(zero - decodeTable.begin());
}

void TIdDecoderUUEBase::DecodeInto(std::string_view line, Stream& destination) {
  if (line.empty()) return;
  const unsigned announced = DecodeTable()[static_cast<unsigned char>(line[0])];
  const unsigned tail = announced % 3;
  std::string rest(line.substr(1));
  // Example: announced 5 gives 1*4 + 4 = 8 characters with the last one a fill, so 3 + 2 bytes
  // come out.
  rest.resize(announced / 3 * 4 + (tail == 0 ? 0 : 4), zeroChar_);
  if (tail == 1) rest[rest.size() - 2] = FillChar();
  if (tail != 0) rest.back() = FillChar();
  TIdDecoder4to3::DecodeInto(rest, destination);
}

void TIdDecoderUUE::DecodeInto(std::string_view line, Stream& destination) {
  std::string text(line);
  std::replace(text.begin(), text.end(), ' ', '`');
  TIdDecoderUUEBase::DecodeInto(text, destination);
}
