#include "coders/IdCoder3to4.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "coders/Coder3to4Vectors.h"
#include "net/IdException.h"
#include "platform/Stream.h"

using pochta::Stream;

namespace {

// Bytes read per step: a multiple of 3, so that only the last step has a tail.
constexpr std::size_t kReadChunk = 3 * 4096;
// Decoded bytes kept on the stack before a call needs the heap.
constexpr std::size_t kStackOutput = 3 * 1024;

}  // namespace

void TIdEncoder3to4::EncodeBlock(const unsigned char* in, std::size_t count, char* out) const {
  const char* t = table_->alphabet.data();
  const std::uint16_t* pairs = table_->pairs.data();
  const unsigned char* end = in + count - count % 3;
#ifdef POCHTA_CODER_X86
  const CoderStep step = CoderStepToTake();
  if (step == CoderStep::Avx512Vbmi)
    Encode3to4Avx512(in, end, out, t);
  else if (step == CoderStep::Ssse3)
    Encode3to4Ssse3(in, end, out, t, table_->ranges);
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Six bytes into eight characters per step: four pair look-ups, one
    // store. Eight bytes are loaded, so the last group or two go the slow way.
    for (; end - in >= 8; in += 6, out += 8) {
      std::uint64_t word;
      std::memcpy(&word, in, 8);
      const std::uint64_t v = __builtin_bswap64(word) >> 16;  // the six bytes, first one highest
      const std::uint64_t chars = std::uint64_t{pairs[(v >> 36) & 4095]} |
                                  (std::uint64_t{pairs[(v >> 24) & 4095]} << 16) |
                                  (std::uint64_t{pairs[(v >> 12) & 4095]} << 32) |
                                  (std::uint64_t{pairs[v & 4095]} << 48);
      std::memcpy(out, &chars, 8);
    }
  }
  for (; in != end; in += 3, out += 4) {
    const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
    if constexpr (std::endian::native == std::endian::little) {
      // Two pair look-ups and one store: most lines end with a group or two.
      const unsigned v = (b0 << 16) | (b1 << 8) | b2;
      const std::uint32_t chars = pairs[v >> 12] | (std::uint32_t{pairs[v & 4095]} << 16);
      std::memcpy(out, &chars, 4);
    } else {
      out[0] = t[b0 >> 2];
      out[1] = t[((b0 << 4) | (b1 >> 4)) & 63];
      out[2] = t[((b1 << 2) | (b2 >> 6)) & 63];
      out[3] = t[b2 & 63];
    }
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
  if (const std::string_view bytes = TakeInPlace(source, byteLimit); !bytes.empty()) {
    std::string result((bytes.size() + 2) / 3 * 4, '\0');
    EncodeBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), result.data());
    return result;
  }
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
    : decodeTable_(decodeTable), fillChar_(fillChar), rangeAlphabet_(decodeTable == RangeDecodeTable) {}

void TIdDecoder4to3::DecodeInto(std::string_view text, Stream& destination) {
  if (text.size() % 4 != 0) throw EIdException(IdTexts::UnevenSizeInDecode);
  if (text.empty()) return;

  // Room for the bytes, and for the spare ones of the last wide store.
  const std::size_t most = text.size() / 4 * 3;
  char onStack[kStackOutput + 16];
  std::string onHeap;
  char* const first = most <= kStackOutput ? onStack : (onHeap.resize(most + 16), onHeap.data());

  const std::uint8_t* t = decodeTable_.data();
  const auto fill = static_cast<unsigned char>(fillChar_);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = in + text.size();
  char* out = first;
#ifdef POCHTA_CODER_X86
  const CoderStep step = CoderStepToTake();
  if (step == CoderStep::Avx512Vbmi)
    Decode4to3Avx512(in, end, out, t, fillChar_);
  else if (step == CoderStep::Ssse3 && rangeAlphabet_)
    Decode4to3Ssse3(in, end, out, fillChar_);
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // While no fill character comes, every group gives three bytes. Two
    // groups per step, stored as eight bytes; the next step overwrites the
    // spare two.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    for (; end - in > 8; in += 8, out += 6) {
      std::uint64_t chars;
      std::memcpy(&chars, in, 8);
      const std::uint64_t x = chars ^ (kOnes * fill);
      if (((x - kOnes) & ~x & (kOnes * 0x80)) != 0) break;
      const std::uint32_t v1 = (std::uint32_t{t[in[0]]} << 18) | (std::uint32_t{t[in[1]]} << 12) |
                               (std::uint32_t{t[in[2]]} << 6) | t[in[3]];
      const std::uint32_t v2 = (std::uint32_t{t[in[4]]} << 18) | (std::uint32_t{t[in[5]]} << 12) |
                               (std::uint32_t{t[in[6]]} << 6) | t[in[7]];
      // Each group's three bytes, first one highest, with 255-spill cut off.
      const std::uint64_t both = (std::uint64_t{v1 & 0xFFFFFF} << 40) | (std::uint64_t{v2 & 0xFFFFFF} << 16);
      const std::uint64_t bytes = __builtin_bswap64(both);
      std::memcpy(out, &bytes, 8);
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
