#include "coders/IdCoder.h"

#include <stdexcept>

#include "platform/Stream.h"

std::string TIdEncoder::EncodeText(std::string_view text) {
  TIdReadMemoryStream source(text.data(), text.size());
  return EncodeFromStream(source, NoByteLimit);
}

std::string TIdEncoder::EncodeWith(TIdEncoderClass encoderClass, std::string_view text) {
  const std::unique_ptr<TIdEncoder> encoder = encoderClass();
  return encoder->EncodeText(text);
}

std::int64_t TIdEncoder::BytesToEncode(Stream& source, std::int64_t byteLimit) {
  std::int64_t n = source.Size() - source.Position();
  if (byteLimit != NoByteLimit && byteLimit < n) n = byteLimit;
  return n > 0 ? n : 0;
}

void TIdEncoder::ReadBlock(Stream& source, char* buffer, std::size_t count) {
  while (count > 0) {
    const std::size_t got = source.Read(buffer, count);
    if (got == 0) throw std::runtime_error("Stream read error");
    buffer += got;
    count -= got;
  }
}
