// Throughput of the Base64 and quoted-printable coders, called the way the
// part coders and the message writer call them, next to GMime's step
// functions over the same data as a yardstick measured in the same run.
// Compare medians: --benchmark_min_time=2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// POCHTA_BENCH_MIB and POCHTA_CODER_STEP (below) vary the size and the vector steps.

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "platform/Stream.h"

using pochta::MemoryStream;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// 64 MiB of text per run; POCHTA_BENCH_MIB chooses another size (a small
// one suits instruction counting under callgrind).
std::size_t TextSize() {
  static const std::size_t size = [] {
    const char* mib = std::getenv("POCHTA_BENCH_MIB");
    const long n = mib ? std::strtol(mib, nullptr, 10) : 0;
    return (n > 0 ? static_cast<std::size_t>(n) : 64) * kMiB;
  }();
  return size;
}

std::string RandomBytes(std::size_t size) {
  std::mt19937_64 random(57);
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = random();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Bytes whose Base64 text has the chosen size.
const std::string& Binary() {
  static const std::string data = RandomBytes(TextSize() / 4 * 3);
  return data;
}

// The Base64 text as 76-column lines, each followed by CR LF.
const std::string& Base64Lines() {
  static const std::string text = [] {
    TIdEncoderMIME encoder;
    TIdReadMemoryStream source(Binary().data(), Binary().size());
    std::string out;
    out.reserve(Binary().size() / 57 * 78 + 80);
    while (source.Position() < source.Size()) {
      out += encoder.EncodeFromStream(source, 57);
      out += "\r\n";
    }
    return out;
  }();
  return text;
}

// Lines of mostly ASCII words with about a tenth of the bytes above 127;
// most lines are short, some run to several hundred bytes. No CR or LF.
const std::vector<std::string>& MixedLines() {
  static const std::vector<std::string> lines = [] {
    std::mt19937 random(2045);
    std::uniform_int_distribution<int> percent(0, 99), letter('a', 'z'), high(128, 255), wordLength(1, 10);
    std::vector<std::string> out;
    std::size_t total = 0;
    while (total < TextSize()) {
      const int kind = percent(random);
      const std::size_t length = kind < 5 ? 0 : kind < 85 ? 40 + percent(random) % 40 : 100 + percent(random) * 8;
      std::string line;
      while (line.size() < length) {
        const int n = wordLength(random);
        for (int i = 0; i < n; ++i)
          line += static_cast<char>(percent(random) < 11 ? high(random) : letter(random));
        line += percent(random) < 3 ? ".\t" : " ";
      }
      if (percent(random) < 20 && !line.empty()) line.back() = ' ';  // a trailing blank now and then
      total += line.size() + 2;
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

// A buffer whose pages are already touched, as GMime's output buffers are.
void Prepare(MemoryStream& out, std::size_t size) {
  out.Bytes().assign(size, '\0');
  out.SetSize(0);
}
void Prepare(std::string& out, std::size_t size) {
  out.assign(size, '\0');
  out.clear();
}

std::string JoinLines(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += end;
  }
  return text;
}

const std::string& MixedText() {
  static const std::string text = JoinLines(MixedLines(), "\r\n");
  return text;
}
// GMime reads bare LF as the line end.
const std::string& MixedTextLf() {
  static const std::string text = JoinLines(MixedLines(), "\n");
  return text;
}

// The mixed text as our encoder writes it, as received lines without CR LF.
const std::vector<std::string>& QuotedLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (const auto& line : MixedLines()) {
      const std::string encoded = TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(line + "\r\n");
      std::size_t start = 0;
      for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(encoded.substr(start, end - start));
    }
    return out;
  }();
  return lines;
}
const std::string& QuotedText() {
  static const std::string text = JoinLines(QuotedLines(), "\r\n");
  return text;
}

// ---- Base64 decoding: one DecodeInto per line, as the MIME part decoder reads.

void Base64Decode_Pochta(benchmark::State& state) {
  const std::string& text = Base64Lines();
  std::vector<std::string_view> lines;
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.emplace_back(text.data() + start, end - start);
  MemoryStream out;
  Prepare(out, Binary().size());
  for (auto _ : state) {
    TIdDecoderMIME decoder;
    out.SetSize(0);
    for (const auto line : lines) decoder.DecodeInto(line, out);
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  if (out.Bytes() != Binary()) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Base64Decode_GMime(benchmark::State& state) {
  const std::string& text = Base64Lines();
  std::string out(text.size(), '\0');
  std::size_t written = 0;
  for (auto _ : state) {
    int step = 0;
    guint32 save = 0;
    written = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                                 reinterpret_cast<unsigned char*>(out.data()), &step, &save);
    benchmark::DoNotOptimize(out.data());
  }
  if (written != Binary().size()) state.SkipWithError("decoded size differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---- Base64 encoding: EncodeFromStream with limit 57, one line per call.

void Base64Encode_Pochta(benchmark::State& state) {
  const std::string& data = Binary();
  std::string out;
  Prepare(out, data.size() / 57 * 78 + 80);
  for (auto _ : state) {
    TIdEncoderMIME encoder;
    TIdReadMemoryStream source(data.data(), data.size());
    out.clear();
    std::int64_t left = source.Size();
    while (left > 0) {
      out += encoder.EncodeFromStream(source, 57);
      out += "\r\n";
      left -= 57;
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != Base64Lines()) state.SkipWithError("encoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// A fresh encoder per 57-byte line through EncodeWith, as a caller that
// encodes a message line by line does: what making an encoder costs shows here.
void Base64EncodeWith_Pochta(benchmark::State& state) {
  const std::string_view data = Binary();
  std::string out;
  Prepare(out, data.size() / 57 * 78 + 80);
  for (auto _ : state) {
    out.clear();
    for (std::size_t at = 0; at < data.size(); at += 57) {
      out += TIdEncoder::EncodeWith<TIdEncoderMIME>(data.substr(at, 57));
      out += "\r\n";
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != Base64Lines()) state.SkipWithError("encoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Base64Encode_GMime(benchmark::State& state) {
  const std::string& data = Binary();
  std::string out(GMIME_BASE64_ENCODE_LEN(data.size()), '\0');
  for (auto _ : state) {
    int step = 0;
    guint32 save = 0;
    auto* outbuf = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n = g_mime_encoding_base64_encode_close(reinterpret_cast<const unsigned char*>(data.data()),
                                                        data.size(), outbuf, &step, &save);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// ---- Quoted-printable encoding: EncodeWith per line plus CR LF, as the message writer sends a text part.

void QuotedEncode_Pochta(benchmark::State& state) {
  const auto& lines = MixedLines();
  std::string out;
  Prepare(out, QuotedText().size() + 1024);
  std::string withBreak;  // the line and its CR LF, as the writer passes it
  for (auto _ : state) {
    out.clear();
    for (const auto& line : lines) {
      withBreak.assign(line);
      withBreak += "\r\n";
      out += TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(withBreak);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != QuotedText()) state.SkipWithError("encoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MixedText().size()));
}

// The whole text in one call: the encoder's own loop without the per-line set-up.
void QuotedEncodeWhole_Pochta(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    TIdEncoderQuotedPrintable encoder;
    std::string out = encoder.EncodeText(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void QuotedEncode_GMime(benchmark::State& state) {
  const std::string& text = MixedTextLf();
  std::string out(GMIME_QP_ENCODE_LEN(text.size()), '\0');
  for (auto _ : state) {
    int step = -1;
    guint32 save = 0;
    std::size_t n = g_mime_encoding_quoted_encode_close(reinterpret_cast<const unsigned char*>(text.data()),
                                                        text.size(), reinterpret_cast<unsigned char*>(out.data()),
                                                        &step, &save);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---- Quoted-printable decoding: DecodeInto per received line with CR LF appended.

void QuotedDecode_Pochta(benchmark::State& state) {
  const auto& lines = QuotedLines();
  std::string withBreak;  // the received line and its CR LF
  MemoryStream out;
  Prepare(out, MixedText().size());
  for (auto _ : state) {
    TIdDecoderQuotedPrintable decoder;
    out.SetSize(0);
    for (const auto& line : lines) {
      withBreak.assign(line);
      withBreak += "\r\n";
      decoder.DecodeInto(withBreak, out);
    }
    benchmark::DoNotOptimize(out.Bytes().data());
  }
  if (out.Bytes() != MixedText()) state.SkipWithError("decoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * QuotedText().size()));
}

void QuotedDecode_GMime(benchmark::State& state) {
  const std::string& text = QuotedText();
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    int step = 0;
    guint32 save = 0;
    std::size_t n = g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(text.data()),
                                                       text.size(), reinterpret_cast<unsigned char*>(out.data()),
                                                       &step, &save);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(Base64Decode_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64EncodeWith_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Encode_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedEncode_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedEncodeWhole_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedEncode_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedDecode_Pochta)->Unit(benchmark::kMillisecond);
BENCHMARK(QuotedDecode_GMime)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // POCHTA_CODER_STEP=plain or ssse3 measures the coders' narrower vector steps.
  if (const char* step = std::getenv("POCHTA_CODER_STEP")) {
    const std::string_view name = step;
    SetWidestCoderStep(name == "plain" ? CoderStep::Plain : name == "ssse3" ? CoderStep::Ssse3 : CoderStep::Avx512Vbmi);
  }
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The data is made before any timing starts.
  Base64Lines();
  MixedText();
  MixedTextLf();
  QuotedText();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
