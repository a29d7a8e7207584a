// The line decoders on arbitrary text, and the encoders' round trips.
// The first byte selects the coder; the rest is the input. The decoders and
// the Base64 encoder must give the same on every vector step.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "tests/support/CoderTestSupport.h"

using pochta::MemoryStream;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// UUE and XXE lines as the part coders write and read them.
template <class TEncoder, class TDecoder>
void LineRoundTrip(std::string_view data) {
  TEncoder encoder;
  TDecoder decoder;
  TIdReadMemoryStream source(data.data(), data.size());
  MemoryStream out;
  while (source.Position() < source.Size()) {
    const std::string line = encoder.EncodeFromStream(source, 45);
    Check(line.size() <= 61);
    decoder.DecodeInto(line, out);
  }
  Check(out.Bytes() == data);
}

// What the plain steps give, after checking that every vector step gives the same.
template <class F>
auto OnEveryStep(F code) {
  SetWidestCoderStep(CoderStep::Ssse3);
  const auto ssse3 = code();
  SetWidestCoderStep(CoderStep::Avx512Vbmi);
  Check(code() == ssse3);
  SetWidestCoderStep(CoderStep::Plain);
  const auto plain = code();
  Check(plain == ssse3);
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 8) {
    case 0:
      try {
        // Groups decode independently: the whole text gives what its groups give one by one.
        const std::string whole = OnEveryStep([&] { return Decode<TIdDecoderMIME>(data); });
        std::string byGroup;
        for (std::size_t g = 0; g < data.size(); g += 4) byGroup += Decode<TIdDecoderMIME>(data.substr(g, 4));
        Check(whole == byGroup);
      } catch (const EIdException&) {
        Check(data.size() % 4 != 0);
      }
      break;
    case 1:
      Check(OnEveryStep([&] { return Decode<TIdDecoderUUE>(data); }).size() <= 255);
      break;
    case 2:
      Check(OnEveryStep([&] { return Decode<TIdDecoderXXE>(data); }).size() <= 255);
      break;
    case 3:
      Check(OnEveryStep([&] { return Decode<TIdDecoderQuotedPrintable>(data); }).size() <= data.size() + 1);
      break;
    case 4:
      Check(Decode<TIdDecoderMIME>(OnEveryStep([&] { return TIdEncoder::EncodeWith<TIdEncoderMIME>(data); })) == data);
      break;
    case 5:
      LineRoundTrip<TIdEncoderUUE, TIdDecoderUUE>(data);
      break;
    case 6:
      LineRoundTrip<TIdEncoderXXE, TIdDecoderXXE>(data);
      break;
    default: {
      // A text line through the message writer and back through the part decoder.
      std::string line;
      for (const char c : data)
        if (c != '\r' && c != '\n') line += c;
      const std::string wire = TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(line + "\r\n");
      TIdDecoderQuotedPrintable decoder;
      MemoryStream out;
      std::size_t start = 0;
      for (std::size_t end; (end = wire.find("\r\n", start)) != std::string::npos; start = end + 2) {
        Check(end - start <= 75);
        decoder.DecodeInto(wire.substr(start, end - start) + "\r\n", out);
      }
      Check(start == wire.size());
      Check(out.Bytes() == line + "\r\n");
      break;
    }
  }
  return 0;
}
