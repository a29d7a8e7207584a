#pragma once
// The roots of the hashes: TIdHash, and TIdHash128 for hashes with a 16-byte
// result, which owns the hex form of a digest. A hash reads a stream; it
// holds nothing of it afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pochta {
class Stream;
}

class TIdHash {
public:
  TIdHash() = default;
  virtual ~TIdHash() = default;
  TIdHash(const TIdHash&) = delete;
  TIdHash& operator=(const TIdHash&) = delete;
};

class TIdHash128 : public TIdHash {
public:
  // The digest bytes in their output order.
  using Digest = std::array<std::uint8_t, 16>;

  // Hashes the stream from its position to its end.
  virtual Digest HashValue(pochta::Stream& stream) = 0;
  // The digest of the text's bytes, nothing added.
  Digest HashText(std::string_view text);
  // 32 upper-case hex digits, the high half of each byte first.
  static std::string DigestToHex(const Digest& digest);
};
