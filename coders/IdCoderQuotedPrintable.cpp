#include "coders/IdCoderQuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Encodes one stretch of input; the line state carries over between stretches.
// `more` tells whether input follows the stretch, so that a blank at its
// end is judged by the byte after it, whichever block that lies in.
class LineWriter {
public:
  // Worst case per input byte: an escape (3) plus a share of the soft breaks.
  static constexpr std::size_t Room(std::size_t count) { return count * 4 + 8; }

  // Writes into out, which has Room(count) characters; returns the end.
  char* Encode(const unsigned char* in, std::size_t count, bool nextIsBreak, char* out) {
    const unsigned char* end = in + count;
    for (const unsigned char* p = in; p != end; ++p) {
      const unsigned char b = *p;
      ByteKind kind = kKinds[b];
      if (kind == kBreak) {
        *out++ = static_cast<char>(b);
        column_ = 0;
        continue;
      }
      if (kind == kBlank) {
        const bool beforeBreak = p + 1 != end ? IsBreak(p[1]) : nextIsBreak;
        kind = beforeBreak ? kEscaped : kPlain;
      }
      if (column_ > kSoftBreakAfter) {
        std::memcpy(out, "=\r\n", 3);
        out += 3;
        column_ = 0;
      }
      if (kind == kPlain) {
        *out++ = static_cast<char>(b);
        column_ += 1;
      } else {
        out[0] = '=';
        out[1] = kHex[b >> 4];
        out[2] = kHex[b & 15];
        out += 3;
        column_ += 3;
      }
    }
    return out;
  }

private:
  int column_ = 0;  // characters on the current output line
};

}  // namespace

std::string TIdEncoderQuotedPrintable::EncodeFromStream(Stream& source, std::int64_t byteLimit) {
  auto left = static_cast<std::size_t>(BytesToEncode(source, byteLimit));
  std::string result;
  if (left == 0) return result;

  // One byte of room before the block: a blank that ended the previous block
  // waits there until the byte after it is known.
  unsigned char block[kBlock + 1];
  char encoded[LineWriter::Room(kBlock + 1)];
  LineWriter writer;
  bool carried = false;
  while (left > 0) {
    const std::size_t count = std::min(left, kBlock);
    ReadBlock(source, reinterpret_cast<char*>(block + 1), count);
    left -= count;
    const unsigned char* first = carried ? block : block + 1;
    std::size_t take = count + (carried ? 1 : 0);
    carried = false;
    if (left > 0 && kKinds[first[take - 1]] == kBlank) {
      carried = true;
      block[0] = first[take - 1];
      --take;
    }
    const char* end = writer.Encode(first, take, false, encoded);
    result.append(encoded, static_cast<std::size_t>(end - encoded));
  }
  return result;
}

void TIdDecoderQuotedPrintable::DecodeInto(std::string_view text, Stream& destination) {
  // Trailing blanks go; the line breaks among them stay, in their order.
  std::size_t keep = text.size();
  bool blanksAtEnd = false;
  while (keep > 0) {
    const char c = text[keep - 1];
    if (c == ' ' || c == '\t')
      blanksAtEnd = true;
    else if (c != '\r' && c != '\n')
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
  // Decoding never makes the text longer.
  char* const first = input.size() <= sizeof onStack ? onStack : (onHeap.resize(input.size()), onHeap.data());
  char* out = first;
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const auto* const end = p + input.size();
  while (p != end) {
    const auto* eq = static_cast<const unsigned char*>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
    const auto* plainEnd = eq ? eq : end;
    std::memcpy(out, p, static_cast<std::size_t>(plainEnd - p));
    out += plainEnd - p;
    if (!eq) break;
    p = eq + 1;
    if (p == end) break;  // a final "=" is dropped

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
      // A soft break, or the line break after an escaped blank.
      for (int i = 0; i < 2 && p != end && IsBreak(*p); ++i) ++p;
    } else {
      *out++ = static_cast<char>(value);
    }
  }
  if (out != first) destination.WriteString(std::string_view(first, static_cast<std::size_t>(out - first)));
}
