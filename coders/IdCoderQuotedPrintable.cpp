#include "coders/IdCoderQuotedPrintable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "coders/CoderVectors.h"
#include "platform/Stream.h"


namespace {

constexpr std::size_t kBlock = 8192;
// A line longer than this gets a soft break before its next piece.
constexpr int kSoftBreakAfter = 71;
constexpr char kHex[] = "0123456789ABCDEF";

enum ByteKind : unsigned char { kPlain, kEscaped, kBlank, kBreak };

constexpr std::array<ByteKind, 256> MakeKinds() {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    if (b == '\t' || b == ' ')
      kinds[b] = kBlank;
    else if (b == '\r' || b == '\n')
      kinds[b] = kBreak;
    else if (b >= 33 && b <= 126 && b != '=')
      kinds[b] = kPlain;
    else
      kinds[b] = kEscaped;
  }
  return kinds;
}
constexpr std::array<ByteKind, 256> kKinds = MakeKinds();

bool IsBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// Hex digit values, 255 for any other character.
constexpr std::array<unsigned char, 256> MakeHexValues() {
  std::array<unsigned char, 256> v{};
  v.fill(255);
  for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 6; ++i) {
    v['A' + i] = static_cast<unsigned char>(10 + i);
    v['a' + i] = static_cast<unsigned char>(10 + i);
  }
  return v;
}
constexpr std::array<unsigned char, 256> kHexValues = MakeHexValues();

// What each byte becomes: its characters in the low three bytes, their count
// in the top byte. Indexed by whether a line break follows, then by the byte:
// a blank or TAB before a line break is escaped, elsewhere it stays.
using PieceTable = std::array<std::array<std::uint32_t, 256>, 2>;
constexpr PieceTable MakePieces() {
  PieceTable pieces{};
  for (unsigned beforeBreak = 0; beforeBreak < 2; ++beforeBreak) {
    for (unsigned b = 0; b < 256; ++b) {
      const ByteKind kind = kKinds[b];
      if (kind == kEscaped || (kind == kBlank && beforeBreak)) {
        pieces[beforeBreak][b] = '=' | (std::uint32_t(static_cast<unsigned char>(kHex[b >> 4])) << 8) |
                                 (std::uint32_t(static_cast<unsigned char>(kHex[b & 15])) << 16) | (3u << 24);
      } else {
        pieces[beforeBreak][b] = b | (1u << 24);
      }
    }
  }
  return pieces;
}
constexpr PieceTable kPieces = MakePieces();

// Stores the four bytes of a word, lowest first.
inline void StoreWord(char* out, std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &word, 4);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(word >> (8 * i));
  }
}

// The next CR or LF at or after p, or end.
const unsigned char* FindBreak(const unsigned char* p, const unsigned char* end) {
  const auto size = static_cast<std::size_t>(end - p);
  const void* cr = std::memchr(p, '\r', size);
  const auto* limit = cr ? static_cast<const unsigned char*>(cr) : end;
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(limit - p));
  return lf ? static_cast<const unsigned char*>(lf) : limit;
}

// Encodes stretches of input into one buffer; the line carries over from one
// stretch to the next.
class LineWriter {
public:
  // Worst case per input byte: an escape (3) plus a share of the soft breaks,
  // and one spare word for the last store.
  static constexpr std::size_t Room(std::size_t count) { return count * 4 + 8; }

  // Starts writing at out, which has Room(count) characters for the next
  // stretch of count bytes; the stretch is not followed by a line break.
  char* Encode(const unsigned char* p, std::size_t count, char* out) {
    base_ = out;
    lineStart_ = -column_;
    const unsigned char* const end = p + count;
    while (p != end) {
      const unsigned char* stop = FindBreak(p, end);
      if (stop != p) {
        // Only the last byte before a line break can stand before one.
        const bool lastBeforeBreak = stop != end;
        out = EncodeRun(p, stop - 1, out);
        out = EncodeRun(&kPieces[lastBeforeBreak], stop - 1, stop, out);
      }
      for (p = stop; p != end && IsBreak(*p); ++p) *out++ = static_cast<char>(*p);
      if (p != stop) lineStart_ = out - base_;
    }
    column_ = Column(out);
    return out;
  }

private:
  int Column(const char* out) const { return static_cast<int>((out - base_) - lineStart_); }

  char* EncodeRun(const unsigned char* p, const unsigned char* end, char* out) {
    return EncodeRun(&kPieces[0], p, end, out);
  }

  // Bytes that are neither line breaks nor followed by one. A soft break
  // comes only before more text of the same line, when the line is longer
  // than 71 characters. Table look-ups, not branches: plain and escaped
  // bytes mix unpredictably.
  char* EncodeRun(const std::array<std::uint32_t, 256>* table, const unsigned char* p, const unsigned char* end,
                  char* out) {
    const std::uint32_t* pieces = table->data();
    while (p != end) {
      if (Column(out) > kSoftBreakAfter) {
        std::memcpy(out, "=\r\n", 3);
        out += 3;
        lineStart_ = out - base_;
      }
      // A piece adds at most 3 characters: these bytes need no check.
      const auto room = static_cast<std::size_t>((kSoftBreakAfter - Column(out)) / 3 + 1);
      const unsigned char* stop = p + std::min(room, static_cast<std::size_t>(end - p));
      const auto put = [pieces, &out](unsigned char b) {
        const std::uint32_t piece = pieces[b];
        StoreWord(out, piece);
        out += piece >> 24;
      };
      // Four at a time: the loop's own steps cost as much as a piece.
      for (; stop - p >= 4; p += 4) {
        put(p[0]);
        put(p[1]);
        put(p[2]);
        put(p[3]);
      }
      for (; p != stop; ++p) put(*p);
    }
    return out;
  }

  int column_ = 0;               // characters on the current output line
  const char* base_ = nullptr;   // where the current stretch's output begins
  std::ptrdiff_t lineStart_ = 0;  // where the current line began, from base_
};

}  // namespace

std::string TIdEncoderQuotedPrintable::EncodeFromStream(Stream& source, std::int64_t byteLimit) {
  // A source that lends its bytes in place is encoded from there, uncopied.
  const std::string_view lent = TakeInPlace(source, byteLimit);
  const auto* next = reinterpret_cast<const unsigned char*>(lent.data());
  std::size_t left = lent.empty() ? static_cast<std::size_t>(BytesToEncode(source, byteLimit)) : lent.size();
  std::string result;
  if (left == 0) return result;
  // Enough for text with a fair share of escapes, so that a large input is
  // rarely copied to a bigger buffer; room it leaves unused is never touched.
  // One block needs no such guess: its result is made at its final size.
  if (left > kBlock) result.reserve(left + left / 2 + 16);

  // One byte of room before a read block: a blank that ended the previous
  // block waits there until the byte after it is known. Lent bytes have
  // that blank in front of them already.
  unsigned char block[kBlock + 1];
  char encoded[LineWriter::Room(kBlock + 1)];
  LineWriter writer;
  bool carried = false;
  unsigned char carriedBlank = 0;
  while (left > 0) {
    const std::size_t count = std::min(left, kBlock);
    const unsigned char* chunk = block + 1;
    if (lent.empty()) {
      ReadBlock(source, reinterpret_cast<char*>(block + 1), count);
      // Put back only now: the blank this block may carry on is taken
      // from it before it is encoded.
      block[0] = carriedBlank;
    } else {
      chunk = next;
      next += count;
    }
    left -= count;
    const unsigned char* first = carried ? chunk - 1 : chunk;
    std::size_t take = count + (carried ? 1 : 0);
    carried = false;
    if (left > 0 && kKinds[first[take - 1]] == kBlank) {
      carried = true;
      carriedBlank = first[take - 1];
      --take;
    }
    const char* end = writer.Encode(first, take, encoded);
    result.append(encoded, static_cast<std::size_t>(end - encoded));
  }
  return result;
}

namespace {

// Decoding never makes the text longer; the vector steps store whole vectors,
// up to this many bytes past the last byte they decode.
constexpr std::size_t kDecodeSlack = 64;

// "=" and two hex digits for a byte other than a blank: what the encoder
// writes everywhere but before a line break.
bool IsUsualEscape(unsigned high, unsigned low) { return (high | low) < 16 && !(high == 2 && low == 0); }

// Any other "=", at p: a stray one is dropped, a single hex digit is
// accepted, and a soft break or an escaped blank takes up to two CR or LF
// after it; the blank comes out as " \r\n".
void DecodeOddEscape(const unsigned char*& p, const unsigned char* end, char*& out) {
  ++p;
  if (p == end) return;  // a final "=" is dropped
  unsigned value = 0;
  int digits = 0;
  while (digits < 2 && p != end && kHexValues[*p] != 255) {
    value = value * 16 + kHexValues[*p++];
    ++digits;
  }
  if (digits == 0 || (value == 32 && p != end && IsBreak(*p))) {
    if (digits != 0) {
      std::memcpy(out, " \r\n", 3);
      out += 3;
    }
    for (int i = 0; i < 2 && p != end && IsBreak(*p); ++i) ++p;
  } else {
    *out++ = static_cast<char>(value);
  }
}

// For any CPU, and for the SSSE3 step's last bytes. Inline: a call per
// line costs the plain step a few per cent.
inline void DecodeNarrow(const unsigned char* p, const unsigned char* end, char*& out) {
  // Decodes a usual escape at p and moves past it, or leaves p at the "=".
  const auto usualEscape = [&p, &out, end] {
    if (end - p < 3) return false;
    const unsigned high = kHexValues[p[1]], low = kHexValues[p[2]];
    if (!IsUsualEscape(high, low)) return false;
    *out++ = static_cast<char>(high * 16 + low);
    p += 3;
    return true;
  };
  while (p != end) {
    // Plain text, eight bytes at a time while no "=" is among them, and the
    // usual escapes between them. The output never runs ahead of the input,
    // so the eight-byte stores stay inside.
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        std::memcpy(out, &word, 8);
        const std::uint64_t x = word ^ (kOnes * '=');
        const std::uint64_t equals = (x - kOnes) & ~x & (kOnes * 0x80);
        if (equals == 0) {
          p += 8;
          out += 8;
          continue;
        }
        const int skip = std::countr_zero(equals) / 8;
        p += skip;
        out += skip;
        if (!usualEscape()) break;
      }
    }
    while (p != end && *p != '=') *out++ = static_cast<char>(*p++);
    if (p == end) break;
    if (!usualEscape()) DecodeOddEscape(p, end, out);
  }
}

#ifdef POCHTA_CODER_X86
// Which bytes of a vector step of kWidth bytes stay, from masks of a bit per
// byte: the "=" signs that begin a usual escape, the other "=" signs, the
// bytes inside the text and the digits of escapes from the step before.
template <int kWidth>
struct StepMasks {
  StepMasks(std::uint64_t usual, std::uint64_t odd, std::uint64_t inside, std::uint64_t carriedIn) {
    const std::uint64_t done = inside & (odd - 1) & ~odd;  // the bytes before the first odd "="
    escapes = usual & done;
    keep = done & ~carriedIn & ~(escapes << 1) & ~(escapes << 2);
    carried = (escapes >> (kWidth - 2)) | (escapes >> (kWidth - 1));
  }

  std::uint64_t escapes;  // usual escapes, decoded in place of their "="
  std::uint64_t keep;     // bytes that stay: all before the first odd "=" but the escapes' digits
  std::uint64_t carried;  // digits of this step's escapes that lie in the next step
};

// 64 bytes per step: every usual escape of the step is decoded in place of
// its "=", and its digits are squeezed out. A step ends before its first
// other "=", which is decoded on its own. Escapes are three bytes apart at
// least, so each is decoded whole even where its digits lie in the next step.
POCHTA_AVX512 void DecodeAvx512(const unsigned char* p, const unsigned char* end, char*& to) {
  char* out = to;
  // Hex values of the 128 ASCII characters.
  const __m512i hexLow = _mm512_loadu_si512(kHexValues.data());
  const __m512i hexHigh = _mm512_loadu_si512(kHexValues.data() + 64);
  // Digits of an escape that began in the previous step.
  std::uint64_t carried = 0;
  while (p != end) {
    // Masked loads read nothing past the end, and fill with NUL, no hex digit.
    const std::ptrdiff_t left = end - p;
    const std::uint64_t inside = LowBits(left);
    const __m512i c0 = _mm512_maskz_loadu_epi8(inside, p);
    const __m512i c1 = _mm512_maskz_loadu_epi8(LowBits(left - 1), p + 1);
    const __m512i c2 = _mm512_maskz_loadu_epi8(LowBits(left - 2), p + 2);
    const __m512i high = _mm512_permutex2var_epi8(hexLow, c1, hexHigh);
    const __m512i low = _mm512_permutex2var_epi8(hexLow, c2, hexHigh);
    // The look-up ignores bit 7: characters above 127 are ruled out apart.
    const std::uint64_t digits = _mm512_cmplt_epu8_mask(_mm512_or_si512(high, low), _mm512_set1_epi8(16)) &
                                 ~_mm512_movepi8_mask(_mm512_or_si512(c1, c2));
    // The high digit's own byte only: an invalid 255 must not spill into the next one.
    const __m512i value =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(high, _mm512_set1_epi8(15)), 4), low);
    const std::uint64_t equals = _mm512_cmpeq_epi8_mask(c0, _mm512_set1_epi8('='));
    const std::uint64_t usual = equals & digits & _mm512_cmpneq_epi8_mask(value, _mm512_set1_epi8(' '));
    const std::uint64_t odd = equals & ~usual;
    const StepMasks<64> step(usual, odd, inside, carried);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(step.keep, _mm512_mask_blend_epi8(step.escapes, c0, value)));
    out += std::popcount(step.keep);
    carried = step.carried;
    if (odd == 0) {
      p += std::min<std::ptrdiff_t>(left, 64);
    } else {
      p += std::countr_zero(odd);
      DecodeOddEscape(p, end, out);
    }
  }
  to = out;
}

// Shuffle indices that gather the bytes of an eight-byte half named by a
// mask to its front, and their count: SSSE3 has no compress, and a CPU
// with SSSE3 may lack POPCNT.
struct Squeeze {
  std::array<std::array<unsigned char, 8>, 256> indices;
  std::array<unsigned char, 256> counts;
};
constexpr Squeeze MakeSqueeze() {
  Squeeze squeeze{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char count = 0;
    for (unsigned char i = 0; i < 8; ++i)
      if (mask & (1u << i)) squeeze.indices[mask][count++] = i;
    squeeze.counts[mask] = count;
  }
  return squeeze;
}
constexpr Squeeze kSqueeze = MakeSqueeze();

// Hex values of sixteen characters, and which of them are hex digits.
// Signed compares: characters above 127 fall in no range.
POCHTA_SSSE3 inline __m128i HexValues(__m128i c, __m128i& isDigit) {
  const auto within = [](__m128i x, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), x));
  };
  // Folds upper case letters to lower; decimal digits have that bit already.
  const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i letter = within(folded, 'a', 'f');
  isDigit = _mm_or_si128(within(c, '0', '9'), letter);
  return _mm_sub_epi8(_mm_sub_epi8(folded, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
}

// The AVX-512 step on 16 bytes, while at least 18 are left: plain loads of
// the bytes ahead must stay inside the text. The rest goes the narrow way.
POCHTA_SSSE3 void DecodeSsse3(const unsigned char* p, const unsigned char* end, char*& to) {
  char* out = to;
  std::uint64_t carried = 0;
  while (end - p >= 18) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i highIsDigit, lowIsDigit;
    const __m128i high = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), highIsDigit);
    const __m128i low = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), lowIsDigit);
    // The shift spills into the next byte only from a non-digit; the byte
    // before an escape is its "=", whose value, 13, spills nothing.
    const __m128i value = _mm_or_si128(_mm_slli_epi16(high, 4), low);
    const __m128i equals = _mm_cmpeq_epi8(c0, _mm_set1_epi8('='));
    const __m128i usual = _mm_andnot_si128(_mm_cmpeq_epi8(value, _mm_set1_epi8(' ')),
                                           _mm_and_si128(equals, _mm_and_si128(highIsDigit, lowIsDigit)));
    const auto usualBits = static_cast<std::uint64_t>(_mm_movemask_epi8(usual));
    const std::uint64_t odd = static_cast<std::uint64_t>(_mm_movemask_epi8(equals)) & ~usualBits;
    const StepMasks<16> step(usualBits, odd, 0xFFFF, carried);
    // Every usual escape is decoded; those after an odd "=" are not kept.
    const __m128i decoded = _mm_or_si128(_mm_and_si128(usual, value), _mm_andnot_si128(usual, c0));
    const unsigned keepLow = step.keep & 0xFF, keepHigh = step.keep >> 8;
    const __m128i gather = _mm_add_epi8(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.indices[keepLow].data())),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSqueeze.indices[keepHigh].data()))),
        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    const __m128i squeezed = _mm_shuffle_epi8(decoded, gather);
    // Both halves at once, then the second again right after the first's bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), squeezed);
    out += kSqueeze.counts[keepLow];
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(squeezed));
    out += kSqueeze.counts[keepHigh];
    carried = step.carried;
    if (odd == 0) {
      p += 16;
    } else {
      p += std::countr_zero(odd);
      DecodeOddEscape(p, end, out);
    }
  }
  p += std::bit_width(carried);  // past the digits of the last step's escape
  DecodeNarrow(p, end, out);
  to = out;
}
#endif

}  // namespace

void TIdDecoderQuotedPrintable::DecodeInto(std::string_view text, Stream& destination) {
  // Trailing blanks go; the line breaks among them stay, in their order.
  std::size_t keep = text.size();
  bool blanksAtEnd = false;
  while (keep > 0) {
    const ByteKind kind = kKinds[static_cast<unsigned char>(text[keep - 1])];
    if (kind == kBlank)
      blanksAtEnd = true;
    else if (kind != kBreak)
      break;
    --keep;
  }
  std::string trimmed;
  std::string_view input = text;
  if (blanksAtEnd) {
    trimmed.assign(text.substr(0, keep));
    for (char c : text.substr(keep))
      if (c == '\r' || c == '\n') trimmed += c;
    input = trimmed;
  }

  char onStack[4096];
  std::string onHeap;
  const std::size_t room = input.size() + kDecodeSlack;
  char* const first = room <= sizeof onStack ? onStack : (onHeap.resize(room), onHeap.data());
  char* out = first;
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const auto* const end = p + input.size();
#ifdef POCHTA_CODER_X86
  const CoderStep step = CoderStepToTake();
  if (step == CoderStep::Avx512Vbmi)
    DecodeAvx512(p, end, out);
  else if (step == CoderStep::Ssse3)
    DecodeSsse3(p, end, out);
  else
#endif
    DecodeNarrow(p, end, out);
  if (out != first) destination.WriteString(std::string_view(first, static_cast<std::size_t>(out - first)));
}
