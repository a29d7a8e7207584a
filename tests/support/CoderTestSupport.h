#pragma once
// Small helpers shared by the coder tests.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "coders/IdCoder.h"
#include "platform/Stream.h"

// What the decoder writes for one text.
template <class TDecoder>
std::string Decode(std::string_view text) {
  TDecoder decoder;
  pochta::MemoryStream out;
  decoder.DecodeInto(text, out);
  return out.Bytes();
}

// Reproducible random bytes; `exclude` lists values never produced.
inline std::string RandomBytes(std::mt19937& random, std::size_t length, std::string_view exclude = {}) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  while (s.size() < length) {
    const char c = static_cast<char>(byte(random));
    if (exclude.find(c) == std::string_view::npos) s += c;
  }
  return s;
}

// The pieces an encoder makes of the data, one EncodeFromStream with the limit
// until the source is used up. The source lends its bytes in place, or, with
// lend false, is a MemoryStream that only copies them out.
template <class TEncoder>
std::vector<std::string> EncodePieces(std::string_view data, std::int64_t limit, bool lend) {
  TEncoder encoder;
  TIdReadMemoryStream lending(data.data(), data.size());
  pochta::MemoryStream copying{std::string(data)};
  pochta::Stream& source = lend ? static_cast<pochta::Stream&>(lending) : copying;
  std::vector<std::string> pieces;
  while (source.Position() < source.Size()) pieces.push_back(encoder.EncodeFromStream(source, limit));
  return pieces;
}
