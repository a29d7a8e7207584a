/*
 * Computes MD4 and MD5 over a stream. HashValue, shared by both, fills block_ from the stream and
 * calls the virtual MDCoder for each full 64-byte block. It then pads, appends the bit length and
 * reads the digest out of state_. Only MDCoder and its mixing functions differ: MD4 runs 48 steps
 * in three rounds and MD5 runs 64 in four, each over the block's sixteen little-endian words.
 */
#include "coders/IdHashMessageDigest.h"

#include <bit>
#include <cstring>

#include "platform/Stream.h"

using pochta::Stream;

TIdHash128::Digest TIdHashMessageDigest4::HashValue(Stream& stream) {
  // Both digests start from these words, and resetting them here lets one object hash several
  // streams in turn.
  state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  std::uint64_t total = 0;
  std::size_t filled = 0;
  for (;;) {
    // A read may return less than asked; filled adds the reads up, so MDCoder only ever sees a
    // complete block.
    const std::size_t got = stream.Read(block_.data() + filled, block_.size() - filled);
    if (got == 0) break;
    filled += got;
    total += got;
    if (filled == block_.size()) {
      MDCoder();
      filled = 0;
    }
  }
  // Padding: one 1 bit, zeros up to 56 bytes into a block, the bit length.
  block_[filled++] = 0x80;
  // No room is left for the eight length bytes: 60 bytes read gives filled 61, so this block is
  // zero-filled and folded, and the length goes into a fresh block.
  if (filled > 56) {
    std::memset(block_.data() + filled, 0, block_.size() - filled);
    MDCoder();
    filled = 0;
  }
  std::memset(block_.data() + filled, 0, 56 - filled);
  const std::uint64_t bits = total * 8;
  // The bit count, low byte first; total * 8 wraps modulo 2^64, as unsigned arithmetic does.
  for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  MDCoder();

  Digest digest;
  // Each chaining word gives four bytes, low first: byte 5 is bits 8 to 15 of state_[1].
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  return digest;
}

std::uint32_t TIdHashMessageDigest4::Word(int index) const {
  const std::uint8_t* p = block_.data() + 4 * index;
  // Built byte by byte, so the result does not depend on the host's byte order.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t TIdHashMessageDigest4::F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
std::uint32_t TIdHashMessageDigest4::G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // Majority: a bit is set where at least two of x, y and z have it set.
  return (x & y) | (x & z) | (y & z);
}
std::uint32_t TIdHashMessageDigest4::H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

void TIdHashMessageDigest4::MDCoder() {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = Word(i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  static constexpr int kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  static constexpr int kRound3Order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 48; ++i) {
    const int round = i / 16, step = i % 16;
    std::uint32_t mix;
    int k;
    if (round == 0) {
      mix = F(b, c, d);
      k = step;
    } else if (round == 1) {
      mix = G(b, c, d) + 0x5A827999u;
      // Column order: steps 0 to 3 take words 0, 4, 8 and 12, and step 4 takes word 1.
      k = (step % 4) * 4 + step / 4;
    } else {
      mix = H(b, c, d) + 0x6ED9EBA1u;
      k = kRound3Order[step];
    }
    const std::uint32_t next = std::rotl(a + mix + x[k], kShift[round][step % 4]);
    // The four words shift one role each step, so the new value becomes b and the old d is the
    // next step's a.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

std::uint32_t TIdHashMessageDigest5::F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
std::uint32_t TIdHashMessageDigest5::G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
std::uint32_t TIdHashMessageDigest5::H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t TIdHashMessageDigest5::I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

void TIdHashMessageDigest5::MDCoder() {
  // The sines of RFC 1321: floor(abs(sin(i + 1)) * 2^32).
  static constexpr std::uint32_t kSine[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = Word(i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t mix;
    int k;
    switch (round) {
      case 0: mix = F(b, c, d); k = i; break;
      // Word order per round: i=16 gives (80+1)%16 = 1, i=32 gives (96+5)%16 = 5, and i=48 gives
      // 336%16 = 0.
      case 1: mix = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: mix = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: mix = I(b, c, d); k = (7 * i) % 16; break;
    }
    // Unlike MD4, b is added to the rotated sum.
    const std::uint32_t next = b + std::rotl(a + mix + kSine[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}
