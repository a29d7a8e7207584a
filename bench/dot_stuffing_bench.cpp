// What the transparency filter costs over a plain copy.
//
// 5 MiB of 78-byte lines (76 bytes and CR LF) go into a memory stream
// directly and through the filter: once line by line, as the message writer
// sends them, and once in one write. Two texts: prose with a dot in every
// sentence and one line in 20 starting with a dot, and Base64 lines, which
// hold no dot. The kinds run interleaved, several rounds, and the medians
// are compared.
//
//   dot_stuffing_bench [mebibytes] [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "message/DotStuffingStream.h"
#include "platform/Stream.h"
#include "tests/support/BenchTools.h"

using pochta::DotStuffingStream;
using pochta::MemoryStream;
using pochta::Stream;

namespace {

using bench::Median;

constexpr std::size_t kLineLength = 78;

std::string PrepareText(std::size_t bytes, std::string_view words, bool dotLines) {
  std::string text;
  text.reserve(bytes + kLineLength);
  for (std::size_t line = 0; text.size() < bytes; ++line) {
    std::string row = dotLines && line % 20 == 0 ? "." : "";
    while (row.size() < kLineLength - 2) row += words[(line * 7 + row.size()) % words.size()];
    text += row;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string_view> SplitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size(); at += kLineLength) lines.push_back(std::string_view(text).substr(at, kLineLength));
  return lines;
}


// Seconds to write the pieces into the stream.
double Time(Stream& stream, const std::vector<std::string_view>& pieces) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string_view piece : pieces) stream.WriteString(piece);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(const char* name, const std::string& text, int rounds) {
  const std::vector<std::string_view> lines = SplitLines(text);
  const std::vector<std::string_view> whole{text};
  MemoryStream out;
  out.Bytes().reserve(text.size() * 2);
  const auto run = [&](bool filtered, const std::vector<std::string_view>& pieces) {
    out.Bytes().clear();
    out.SetPosition(0);
    if (!filtered) return Time(out, pieces);
    DotStuffingStream filter(out);
    return Time(filter, pieces);
  };
  std::vector<double> copyLines, filterLines, copyWhole, filterWhole;
  for (int round = 0; round < rounds; ++round) {
    copyLines.push_back(run(false, lines));
    filterLines.push_back(run(true, lines));
    copyWhole.push_back(run(false, whole));
    filterWhole.push_back(run(true, whole));
  }
  const double mib = static_cast<double>(text.size()) / (1024 * 1024);
  const auto report = [&](const char* how, double copy, double filter) {
    std::printf("%-6s %-12s plain copy %6.0f MiB/s   filter %6.0f MiB/s   filter/copy time %.2f\n", name, how,
                mib / copy, mib / filter, filter / copy);
  };
  report("line by line", Median(copyLines), Median(filterLines));
  report("one write", Median(copyWhole), Median(filterWhole));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t bytes = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5) * 1024 * 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  std::printf("%zu MiB of %zu-byte lines, median of %d rounds\n", bytes / (1024 * 1024), kLineLength, rounds);
  Compare("prose", PrepareText(bytes, "Send the report by Friday. It is ready, see the attached file. Thanks. ", true),
          rounds);
  Compare("base64", PrepareText(bytes, "TWFpbCB0ZXh0IGluIEJhc2U2NCBsaW5lcyBvZiA3NiBjaGFyYWN0ZXJzIGVhY2gsIG5vIGRvdHM+/", false),
          rounds);
  return 0;
}
