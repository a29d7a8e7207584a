#pragma once
// Small helpers shared by the coder tests.

#include <random>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"
#include "platform/Stream.h"

// What the decoder writes for one text.
template <class TDecoder>
std::string Decode(std::string_view text) {
  TDecoder decoder;
  MemoryStream out;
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
