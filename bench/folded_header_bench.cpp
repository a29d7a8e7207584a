// What the reader pays per MB for a header folded over very many lines, next
// to the same bytes as plain body text in the same run.
//
// Hostile mail folds one field over 100,000 lines, or a Content-Type over
// 200,000 parameters, in the message's header or a part's. Such a message
// is met again on every fetch until it is deleted, so reading it must cost
// what any other message of its size costs: the cost per MB of each case
// stays near the yardstick's when unfolding is linear, and grows with the
// size when it is not. Each message is read with ReadMessageHeader and
// ReadMessageBody from a loopback peer; the reading thread's CPU time is
// timed, the median of the rounds reported.
//
//   folded_header_bench [rounds] [scale]
//     scale < 1 makes every case smaller (1: 100,000 lines, 200,000 parameters).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "tests/support/BenchTools.h"

namespace {

using bench::Median;
using bench::ThreadCpuSeconds;

struct Case {
  const char* name;
  std::string bytes;  // the message, CR LF lines, no line starting with a dot
  // Whether the message was read as it should be: the case's work was done.
  std::function<bool(const TIdMessage&)> check;
};

std::string Number(std::size_t n) { return std::to_string(n); }

// A field of `lines` physical lines, each after the first a continuation.
std::string FoldedField(std::string_view name, std::size_t lines, const std::function<std::string(std::size_t)>& item) {
  std::string field = std::string(name) + ": " + item(0);
  for (std::size_t i = 1; i < lines; ++i) field += "\r\n\t" + item(i);
  return field + "\r\n";
}

std::string Parameters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += ";\r\n\tp" + Number(i) + "=\"v" + Number(i) + "\"";
  return text;
}

std::vector<Case> MakeCases(double scale) {
  const auto scaled = [&](std::size_t n) { return std::max<std::size_t>(2, static_cast<std::size_t>(n * scale)); };
  const std::size_t lines = scaled(100000), parameters = scaled(200000);
  const std::string ending = "Content-Type: text/plain\r\n\r\nshort body\r\n";
  std::vector<Case> cases;
  cases.push_back({"Subject, folded lines",
                   FoldedField("Subject", lines, [](std::size_t i) { return "word" + Number(i); }) + ending,
                   [lines](const TIdMessage& m) { return m.Subject().ends_with("word" + Number(lines - 1)); }});
  cases.push_back({"References, folded lines",
                   FoldedField("References", lines,
                               [](std::size_t i) { return "<" + Number(i) + ".x@mail.example.org>"; }) +
                       ending,
                   [lines](const TIdMessage& m) {
                     return m.References().ends_with("<" + Number(lines - 1) + ".x@mail.example.org>");
                   }});
  cases.push_back({"To, folded addresses",
                   FoldedField("To", lines, [](std::size_t i) { return "u" + Number(i) + "@example.org,"; }) + ending,
                   [lines](const TIdMessage& m) { return m.Recipients().Count() == static_cast<int>(lines); }});
  cases.push_back({"Content-Type, folded parameters",
                   "Content-Type: multipart/mixed" + Parameters(parameters) +
                       ";\r\n\tboundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\npart\r\n--b--\r\n",
                   [](const TIdMessage& m) { return m.Parts().Count() == 1; }});
  cases.push_back({"part's Content-Type, folded parameters",
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain" +
                       Parameters(parameters) + "\r\n\r\npart\r\n--b--\r\n",
                   [parameters](const TIdMessage& m) {
                     const std::string last = "p" + Number(parameters - 1) + "=\"v" + Number(parameters - 1) + "\"";
                     return m.Parts().Count() == 1 && m.Parts().Items(0).ContentType().ends_with(last);
                   }});
  // The yardstick: as many bytes as the largest case, as body lines.
  std::size_t size = 0;
  for (const Case& c : cases) size = std::max(size, c.bytes.size());
  std::string plain = "Subject: plain\r\n\r\n";
  while (plain.size() < size) plain += "the quarter figures and the budget review, as we said before the meeting\r\n";
  cases.insert(cases.begin(),
               {"plain body (yardstick)", plain, [](const TIdMessage& m) { return m.Body().Count() > 1; }});
  return cases;
}

// Seconds of this thread's CPU time to read the message from a loopback peer.
double ReadOnce(const Case& c) {
  int port = 0;
  const int listener = bench::ListenOnLoopback(port);
  std::thread peer([&] {
    const int fd = accept(listener, nullptr, nullptr);
    const std::string wire = c.bytes + ".\r\n";
    for (std::size_t done = 0; fd >= 0 && done < wire.size();) {
      const ssize_t n = send(fd, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  TIdMessageClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.OpenSession();
  TIdMessage message;
  const double start = ThreadCpuSeconds();
  if (client.ReadMessageHeader(message, "").empty()) client.ReadMessageBody(message, ".");
  const double spent = ThreadCpuSeconds() - start;
  client.CloseSession();
  peer.join();
  close(listener);
  if (!c.check(message)) {
    std::fprintf(stderr, "%s: the message was not read as it should be\n", c.name);
    std::exit(1);
  }
  for (int p = 0; p < message.Parts().Count(); ++p) {
    const std::string& path = message.Parts().Items(p).DataFilePath();
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
  return spent;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double scale = argc > 2 && std::atof(argv[2]) > 0 ? std::atof(argv[2]) : 1.0;
  RegisterMessageCoders();
  const std::vector<Case> cases = MakeCases(scale);
  std::vector<std::vector<double>> seconds(cases.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < cases.size(); ++i) seconds[i].push_back(ReadOnce(cases[i]));

  std::printf("%d rounds, medians of the reading thread's CPU time (scale %g)\n\n", rounds, scale);
  std::printf("%-40s %7s %9s %10s %10s\n", "case", "MB", "CPU s", "ms per MB", "x plain");
  double yardstick = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double mb = static_cast<double>(cases[i].bytes.size()) / 1e6;
    const double perMb = Median(seconds[i]) * 1000 / mb;
    if (i == 0) yardstick = perMb;
    std::printf("%-40s %7.2f %9.3f %10.1f %10.2f\n", cases[i].name, mb, Median(seconds[i]), perMb,
                perMb / yardstick);
  }
  return 0;
}
