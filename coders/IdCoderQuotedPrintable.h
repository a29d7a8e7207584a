#pragma once
// Quoted-printable in this system's reading of RFC 2045. Output lines stay
// within 75 characters; a soft break is "=" and CR LF.

#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"

class TIdEncoderQuotedPrintable : public TIdEncoder {
public:
  // Any limit is accepted. A CR or LF of the input ends the output line; a
  // soft break is written only where more text follows on the same line, so
  // a result never ends in a lone "=" that the next line could complete.
  std::string EncodeFromStream(pochta::Stream& source, std::int64_t byteLimit) override;
};

class TIdDecoderQuotedPrintable : public TIdDecoder {
public:
  // Malformed escapes are not reported: a stray "=" is dropped, a single
  // hex digit is accepted.
  void DecodeInto(std::string_view text, pochta::Stream& destination) override;
};
