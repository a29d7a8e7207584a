#pragma once
// The roots of every coder. A coder is made without owner for one task and
// freed by whoever made it; it keeps nothing between calls but its settings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/IdComponent.h"
#include "net/IdSocketDefs.h"
#include "platform/Stream.h"

// The byte limit that stands for everything left in the source stream.
inline constexpr std::int64_t NoByteLimit = LargestCount;

// The widest vector steps the coders may take; each is used only where the
// processor has it, and every step gives the same bytes. Tests lower the limit
// to check the narrower steps on a machine that has the wider ones.
enum class CoderStep {
  Plain,
  Ssse3,
  Avx512Vbmi,  // with AVX-512 BW, VBMI and VBMI2
};
CoderStep WidestCoderStep();
void SetWidestCoderStep(CoderStep widest);
// The widest step both allowed and available here.
CoderStep CoderStepToTake();

class TIdEncoder;

// An encoder class: makes a fresh instance of one kind of encoder.
using TIdEncoderClass = std::unique_ptr<TIdEncoder> (*)();

template <class TEncoder>
std::unique_ptr<TIdEncoder> CreateEncoder() {
  return std::make_unique<TEncoder>();
}

class TIdEncoder : public TIdBaseComponent {
public:
  TIdEncoder() = default;

  // Encodes up to byteLimit bytes from the source's position on; the
  // position advances by the bytes taken.
  virtual std::string EncodeFromStream(pochta::Stream& source, std::int64_t byteLimit) = 0;

  std::string EncodeText(std::string_view text);

  // One throw-away instance of the class encodes the whole text.
  static std::string EncodeWith(TIdEncoderClass encoderClass, std::string_view text);
  template <class TEncoder>
  static std::string EncodeWith(std::string_view text) {
    // On the stack: callers such as the message writer come once per line.
    TEncoder encoder;
    return encoder.EncodeText(text);
  }

protected:
  // How many bytes a call with this limit takes: what is left in the source,
  // at most the limit, never below 0.
  static std::int64_t BytesToEncode(pochta::Stream& source, std::int64_t byteLimit);
  // The bytes a call with this limit takes, when the source lends them in
  // place; the position then moves past them. Empty when the source does not
  // lend or nothing is left: the caller then goes through BytesToEncode.
  static std::string_view TakeInPlace(pochta::Stream& source, std::int64_t byteLimit) {
    if (byteLimit <= 0) return {};
    return source.ReadInPlace(byteLimit == NoByteLimit ? SIZE_MAX : static_cast<std::size_t>(byteLimit));
  }
  // Reads exactly count bytes; a source that ends early is a stream failure.
  static void ReadBlock(pochta::Stream& source, char* buffer, std::size_t count);
};

class TIdDecoder : public TIdBaseComponent {
public:
  TIdDecoder() = default;

  // Appends the decoded bytes of `text` to `destination`.
  virtual void DecodeInto(std::string_view text, pochta::Stream& destination) = 0;
};
