#include "coders/IdCoder3to4.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "net/IdException.h"
#include "platform/Stream.h"

namespace {
// Bytes read per step: a multiple of 3, so that only the last step has a tail.
constexpr std::size_t kReadChunk = 3 * 4096;
// Decoded bytes kept on the stack before a call needs the heap.
constexpr std::size_t kStackOutput = 3 * 1024;
}  // namespace

TIdEncoder3to4::TIdEncoder3to4(std::string_view codingTable, char fillChar)
    : codingTable_(codingTable), fillChar_(fillChar), pairs_() {
  for (unsigned v = 0; v < 4096; ++v) {
    const auto first = static_cast<unsigned char>(codingTable_[v >> 6]);
    const auto second = static_cast<unsigned char>(codingTable_[v & 63]);
    pairs_[v] = static_cast<std::uint16_t>(first | (second << 8));
  }
}

void TIdEncoder3to4::EncodeBlock(const unsigned char* in, std::size_t count, char* out) const {
  const char* t = codingTable_.data();
  const unsigned char* end = in + count - count % 3;
  if constexpr (std::endian::native == std::endian::little) {
    // Four bytes are loaded per group, so the last group takes the slow path.
    const std::uint16_t* pairs = pairs_.data();
    for (; end - in > 3; in += 3, out += 4) {
      const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
      const std::uint32_t chars = pairs[v >> 12] | (std::uint32_t{pairs[v & 4095]} << 16);
      std::memcpy(out, &chars, 4);
    }
  }
  for (; in != end; in += 3, out += 4) {
    const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
    out[0] = t[b0 >> 2];
    out[1] = t[((b0 << 4) | (b1 >> 4)) & 63];
    out[2] = t[((b1 << 2) | (b2 >> 6)) & 63];
    out[3] = t[b2 & 63];
  }
  switch (count % 3) {
    case 1:
      out[0] = t[in[0] >> 2];
      out[1] = t[(in[0] << 4) & 63];
      out[2] = fillChar_;
      out[3] = fillChar_;
      break;
    case 2:
      out[0] = t[in[0] >> 2];
      out[1] = t[((in[0] << 4) | (in[1] >> 4)) & 63];
      out[2] = t[(in[1] << 2) & 63];
      out[3] = fillChar_;
      break;
    default:
      break;
  }
}

std::string TIdEncoder3to4::EncodeFromStream(Stream& source, std::int64_t byteLimit) {
  if (byteLimit != NoByteLimit && byteLimit % 3 != 0) throw EIdException(IdTexts::UnevenSizeInEncode);
  auto left = static_cast<std::size_t>(BytesToEncode(source, byteLimit));
  std::string result((left + 2) / 3 * 4, '\0');
  char* out = result.data();
  unsigned char block[kReadChunk];
  while (left > 0) {
    const std::size_t count = std::min(left, kReadChunk);
    ReadBlock(source, reinterpret_cast<char*>(block), count);
    EncodeBlock(block, count, out);
    out += (count + 2) / 3 * 4;
    left -= count;
  }
  return result;
}

TIdDecoder4to3::TIdDecoder4to3(const TIdDecodeTable& decodeTable, char fillChar)
    : decodeTable_(decodeTable), fillChar_(fillChar) {}

void TIdDecoder4to3::DecodeInto(std::string_view text, Stream& destination) {
  if (text.size() % 4 != 0) throw EIdException(IdTexts::UnevenSizeInDecode);
  if (text.empty()) return;

  const std::size_t most = text.size() / 4 * 3;
  char onStack[kStackOutput];
  std::string onHeap;
  char* const first = most <= kStackOutput ? onStack : (onHeap.resize(most), onHeap.data());

  const std::uint8_t* t = decodeTable_.data();
  const auto fill = static_cast<unsigned char>(fillChar_);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = in + text.size();
  char* out = first;
  if (std::endian::native == std::endian::little && !std::memchr(in, fill, text.size())) {
    // No fill character anywhere: every group gives three bytes. Each group
    // stores four; the next one overwrites the spare byte.
    for (; end - in > 4; in += 4, out += 3) {
      const std::uint32_t v = (std::uint32_t{t[in[0]]} << 18) | (std::uint32_t{t[in[1]]} << 12) |
                              (std::uint32_t{t[in[2]]} << 6) | t[in[3]];
      const std::uint32_t bytes = ((v >> 16) & 255) | (v & 0xFF00) | ((v & 255) << 16);
      std::memcpy(out, &bytes, 4);
    }
  }
  for (; in != end; in += 4) {
    const unsigned char c2 = in[2], c3 = in[3];
    // The values are combined as they are: a 255 spills into its neighbours.
    const std::uint32_t v = (std::uint32_t{t[in[0]]} << 18) | (std::uint32_t{t[in[1]]} << 12) |
                            (std::uint32_t{t[c2]} << 6) | t[c3];
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
    out += c2 == fill ? 1 : c3 == fill ? 2 : 3;
  }
  destination.WriteString(std::string_view(first, static_cast<std::size_t>(out - first)));
}
