// What converting a text for the window costs through CharsetConverter,
// next to a bare iconv(3) loop over the same bytes in the same run.
//
// Two texts of the given size: UTF-8 (Russian and English prose with some
// Japanese and an emoji now and then) and windows-1251 (the same prose
// without what 1251 lacks). Three conversions, as the window's edge may
// need them: UTF-8 to UTF-16 (what Qt holds), UTF-8 to UTF-8 (checked, as
// the window takes it) and 1251 to UTF-8. The kinds run interleaved,
// several rounds, and the medians of thread CPU time are compared.
//
//   charset_bench [megabytes] [rounds]   (default: 50 7)

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CharsetConverter.h"
#include "tests/support/BenchTools.h"

using pochta::CharsetConverter;

namespace {

using bench::Median;
using bench::ThreadCpuSeconds;

std::string Prose(std::size_t bytes, bool cyrillicOnly) {
  static constexpr std::string_view kWords[] = {"Привет,", "письмо",  "сервер", "the",   "message", "получить",
                                                "mailbox", "почта.",  "и",      "report", "отправить", "line"};
  static constexpr std::string_view kOthers[] = {"日本語の", "テキスト", "\U0001F600", "中文"};
  std::string text;
  text.reserve(bytes + 128);
  for (unsigned n = 0; text.size() < bytes; ++n) {
    text += kWords[(n * 7) % std::size(kWords)];
    if (!cyrillicOnly && n % 13 == 0) text += kOthers[n % std::size(kOthers)];
    text += n % 11 == 10 ? "\r\n" : " ";
  }
  return text;
}

// A bare iconv loop: no error handling, no growth, the output in a buffer
// large enough for it.
class Bare {
public:
  Bare(const char* from, const char* to) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      std::perror("iconv_open");
      std::exit(2);
    }
  }
  ~Bare() { iconv_close(cd_); }

  std::size_t Run(const std::string& text, char* out, std::size_t room) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out;
    std::size_t toLeft = room;
    if (iconv(cd_, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
      std::perror("iconv");
      std::exit(2);
    }
    return room - toLeft;
  }

private:
  iconv_t cd_;
};

struct Times {
  std::vector<double> ours, bare;
  void Print(const char* what, double megabytes) const {
    const double o = Median(ours), b = Median(bare);
    std::printf("  %-34s ours %6.1f ms (%4.0f MB/s)  bare iconv %6.1f ms (%4.0f MB/s)  ratio %.2fx\n", what, o * 1e3,
                megabytes / o, b * 1e3, megabytes / b, o / b);
  }
};

void Check(const char* name, std::size_t replaced, std::size_t oursSize, std::size_t bareSize) {
  if (replaced != 0 || oursSize != bareSize) {
    std::fprintf(stderr, "%s: %zu replaced; %zu bytes from ours, %zu from the bare loop\n", name, replaced, oursSize,
                 bareSize);
    std::exit(2);
  }
}

// Two ways, each run against the bare loop in the same round: a new text
// each time (ours: Convert; bare: a fresh malloc'd buffer of four bytes per
// input byte, as it cannot know the size ahead), and output memory kept
// from round to round (ours: ConvertAppending into a cleared string; bare:
// one buffer). On this kind of machine faulting in fresh pages costs about
// as much as converting into them, so the first shows what producing a
// text costs, the second the converter's own overhead.
void Compare(const char* name, const std::string& text, const char* from, const char* to, int rounds) {
  CharsetConverter ours(from, to);
  Bare bare(from, to);
  const std::size_t room = text.size() * 4 + 16;
  std::vector<char> keptBare(room);
  std::string keptOurs;
  Times fresh, kept;
  for (int round = 0; round < rounds; ++round) {
    double start = ThreadCpuSeconds();
    char* buffer = static_cast<char*>(std::malloc(room));
    const std::size_t bareSize = bare.Run(text, buffer, room);
    std::free(buffer);
    fresh.bare.push_back(ThreadCpuSeconds() - start);
    start = ThreadCpuSeconds();
    {
      const pochta::ConvertedText converted = ours.Convert(text);
      Check(name, converted.replaced, converted.text.size(), bareSize);
    }
    fresh.ours.push_back(ThreadCpuSeconds() - start);

    start = ThreadCpuSeconds();
    bare.Run(text, keptBare.data(), room);
    kept.bare.push_back(ThreadCpuSeconds() - start);
    keptOurs.clear();
    start = ThreadCpuSeconds();
    const std::size_t replaced = ours.ConvertAppending(text, keptOurs);
    kept.ours.push_back(ThreadCpuSeconds() - start);
    Check(name, replaced, keptOurs.size(), bareSize);
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("%s, %.1f MB:\n", name, mb);
  fresh.Print("a new text each time", mb);
  kept.Print("output memory kept between rounds", mb);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::size_t bytes = megabytes * 1000 * 1000;
  const std::string utf8 = Prose(bytes, false);
  // Cyrillic takes two bytes in UTF-8 and one in 1251; the prose is cut to the size.
  const std::string cp1251 = CharsetConverter("UTF-8", "CP1251").Convert(Prose(bytes * 2, true)).text.substr(0, bytes);
  std::printf("charset_bench: %d rounds, median thread CPU time\n", rounds);
  Compare("UTF-8 to UTF-16", utf8, "UTF-8", "UTF-16LE", rounds);
  Compare("UTF-8 to UTF-8", utf8, "UTF-8", "UTF-8", rounds);
  Compare("1251 to UTF-8", cp1251, "CP1251", "UTF-8", rounds);
  return 0;
}
