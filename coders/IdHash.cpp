/*
 * Gives TIdHash128 its two shared helpers: text is hashed by wrapping it in a memory stream for
 * HashValue, and a digest is written out as hex.
 */
#include "coders/IdHash.h"

#include "platform/Stream.h"

TIdHash128::Digest TIdHash128::HashText(std::string_view text) {
  TIdReadMemoryStream stream(text.data(), text.size());
  return HashValue(stream);
}

std::string TIdHash128::DigestToHex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}
