// The transparency filter on arbitrary bytes: the first byte seeds the cut
// points, the rest is the text. Written in pieces it must give the bytes of
// one whole write, and those must be the text with a second "." before each
// "." that starts a line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "message/DotStuffingStream.h"
#include "platform/Stream.h"

using pochta::DotStuffingStream;
using pochta::MemoryStream;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  MemoryStream whole;
  DotStuffingStream(whole).WriteString(text);

  std::minstd_rand random(bytes[0]);
  MemoryStream pieces;
  DotStuffingStream filter(pieces);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min<std::size_t>(random() % 9, text.size() - at);
    Check(filter.Write(text.data() + at, n) == n);
    at += n;
  }
  Check(pieces.Bytes() == whole.Bytes());
  Check(filter.AtLineStart() == (text.empty() || text.back() == '\r' || text.back() == '\n'));

  // Every "." of the output that starts a line is followed by the "." it
  // stands for; removing one of each pair gives the text back.
  std::string back;
  bool lineStart = true;
  const std::string& sent = whole.Bytes();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (lineStart && sent[i] == '.') {
      Check(i + 1 < sent.size() && sent[i + 1] == '.');
      ++i;
    }
    back += sent[i];
    lineStart = sent[i] == '\r' || sent[i] == '\n';
  }
  Check(back == text);
  return 0;
}
