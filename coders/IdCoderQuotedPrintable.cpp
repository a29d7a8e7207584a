#include "coders/IdCoderQuotedPrintable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "coders/QuotedPrintableEscapes.h"
#include "coders/QuotedPrintableVectors.h"
#include "platform/Stream.h"

using pochta::Stream;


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

// For any CPU, and for what a vector step leaves. Inline: a call per line
// costs the plain step a few per cent.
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
    DecodeQuotedPrintableAvx512(p, end, out);
  else if (step == CoderStep::Ssse3)
    DecodeQuotedPrintableSsse3(p, end, out);
#endif
  DecodeNarrow(p, end, out);
  if (out != first) destination.WriteString(std::string_view(first, static_cast<std::size_t>(out - first)));
}
