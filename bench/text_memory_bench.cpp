// Peak memory and time of reading one message with a huge text, or of a
// huge shape a server may send: our reader over loopback next to a plain
// receive of the same bytes.
//
// Each case runs in a child process of its own, so that its peak resident
// size (getrusage of the child) is its own; this process is the peer and
// sends the message as a RETR answer would come, from one block of lines
// sent again and again, so the peer itself holds next to nothing.
//   drain      - the child receives the bytes with a plain 64 KiB recv loop:
//                the floor of time and memory for that many bytes
//   plain body - a message whose body is 78-byte lines (they end up in Body)
//   text part  - a multipart message with one 8bit text/plain part of them
// and, at the size given by -s:
//   header     - a header of 78-byte lines, then a one-line body
//   parts      - a multipart body of empty text parts, 10 bytes each
//   uue blanks - a "begin" line followed by empty lines
// The child checks what it read: the text bytes kept in memory (each line and
// CR LF, header lines too) and the bytes in attachment files, which it then removes. Sizes are
// in MiB.
//
//   text_memory_bench [MiB ...] [-s MiB]   (default: 256 1024 -s 64; -s 0 skips the shapes)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "tests/support/BenchTools.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

enum class Kind { Drain, PlainBody, TextPart, Header, Parts, UueBlanks };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Drain: return "drain";
    case Kind::PlainBody: return "plain body";
    case Kind::TextPart: return "text part";
    case Kind::Header: return "header";
    case Kind::Parts: return "parts";
    case Kind::UueBlanks: return "uue blanks";
  }
  return "";
}

constexpr std::size_t kLine = 78;  // 76 characters and CR LF

// Whole lines of words, none starting with a dot, about 64 KiB.
std::string LineBlock() {
  static constexpr std::string_view kWords[] = {"the", "message", "server", "reader", "of",   "and",
                                                "a",   "mailbox", "line",   "report", "plan", "notes"};
  std::string block;
  unsigned next = 0;
  while (block.size() + kLine <= 64 * 1024) {
    std::string line;
    while (line.size() < kLine - 2) {
      if (!line.empty()) line += ' ';
      line += kWords[next++ % std::size(kWords)];
    }
    line.resize(kLine - 2);
    block += line + "\r\n";
  }
  return block;
}

struct Message {
  std::string head, tail;
  std::string block;          // sent again and again
  std::size_t textBytes = 0;  // all of the blocks' bytes
};

Message MakeMessage(Kind kind, std::size_t mebibytes, const std::string& lines) {
  Message m;
  m.block = lines;
  std::size_t unit = kLine;
  switch (kind) {
    case Kind::Drain:
    case Kind::PlainBody:
      m.head = "Subject: big\r\n\r\n";
      m.tail = ".\r\n";
      break;
    case Kind::TextPart:
      m.head = "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
      m.tail = "--b--\r\n.\r\n";
      break;
    case Kind::Header:
      m.block.clear();
      for (std::size_t at = 0; at + kLine <= lines.size(); at += kLine)
        m.block += "X-Line: " + lines.substr(at + 8, kLine - 8);
      m.head = "Subject: big\r\n";
      m.tail = "\r\nbody\r\n.\r\n";
      break;
    case Kind::Parts:
      unit = 10;
      m.block.clear();
      while (m.block.size() + unit <= lines.size()) m.block += "--b\r\n\r\np\r\n";
      m.head = "Subject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
      m.tail = "--b--\r\n.\r\n";
      break;
    case Kind::UueBlanks:
      unit = 2;
      m.block.assign(lines.size(), '\n');
      for (std::size_t at = 0; at < m.block.size(); at += 2) m.block[at] = '\r';
      m.head = "Subject: big\r\n\r\nbegin 644 x.bin\r\n";
      m.tail = "end\r\n.\r\n";
      break;
  }
  m.textBytes = mebibytes * 1024 * 1024 / unit * unit;
  return m;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) Die("send");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Serve(int listener, const Message& m) {
  const std::string& block = m.block;
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) Die("accept");
  SendAll(fd, m.head);
  for (std::size_t sent = 0; sent < m.textBytes;) {
    const std::size_t n = std::min(block.size(), m.textBytes - sent);
    SendAll(fd, std::string_view(block).substr(0, n));
    sent += n;
  }
  SendAll(fd, m.tail);
  close(fd);
}

struct Outcome {
  std::uint64_t kept = 0;   // text bytes held in the message
  std::uint64_t filed = 0;  // bytes in attachment files
  std::uint64_t parts = 0;
};

// What the child does; the outcome goes to the parent through `out`.
void Read(Kind kind, int port, int out) {
  Outcome o;
  if (kind == Kind::Drain) {
    const int fd = bench::ConnectToLoopback(port);
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) != 0;) {
      if (n < 0) Die("recv");
      o.kept += static_cast<std::uint64_t>(n);
    }
    close(fd);
  } else {
    TIdMessageClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetReadTimeout(120000);
    client.OpenSession();
    TIdMessage message;
    if (client.ReadMessageHeader(message, "").empty()) client.ReadMessageBody(message, ".");
    for (const std::string& line : message.RawHeaders()) o.kept += line.size() + 2;
    for (const std::string& line : message.Body()) o.kept += line.size() + 2;
    for (int i = 0; i < message.Parts().Count(); ++i) {
      const TIdMessagePart& part = message.Parts().Items(i);
      ++o.parts;
      if (const auto* text = dynamic_cast<const TIdText*>(&part))
        for (const std::string& line : text->Body()) o.kept += line.size() + 2;
      if (!part.DataFilePath().empty()) {
        std::error_code ignored;
        o.filed += std::filesystem::file_size(part.DataFilePath(), ignored);
        std::filesystem::remove(part.DataFilePath(), ignored);
      }
    }
  }
  if (write(out, &o, sizeof o) != static_cast<ssize_t>(sizeof o)) Die("write");
}

void RunCase(Kind kind, std::size_t mebibytes, const std::string& lines) {
  int port = 0;
  const int listener = bench::ListenOnLoopback(port);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Die("pipe");
  const Message m = MakeMessage(kind, mebibytes, lines);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    close(listener);
    close(pipeFds[0]);
    try {
      Read(kind, port, pipeFds[1]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", NameOf(kind), e.what());
      _exit(1);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  Serve(listener, m);
  close(listener);
  Outcome o;
  const bool told = read(pipeFds[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) Die("wait4");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  const double mib = 1024.0 * 1024.0;
  if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%-10s %6zu MiB  failed (status %d)\n", NameOf(kind), mebibytes, status);
    return;
  }
  std::printf("%-10s %6zu MiB  peak RSS %8.1f MiB  wall %6.2f s  cpu %6.2f s", NameOf(kind), mebibytes,
              static_cast<double>(usage.ru_maxrss) / 1024.0, wall, cpu);
  if (kind != Kind::Drain)
    std::printf("  kept %7.1f MiB, in files %7.1f MiB of %7.1f MiB, %llu parts", static_cast<double>(o.kept) / mib,
                static_cast<double>(o.filed) / mib, static_cast<double>(m.textBytes) / mib,
                static_cast<unsigned long long>(o.parts));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCoders();
  std::vector<std::size_t> sizes;
  std::size_t shapes = 64;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-s" && i + 1 < argc)
      shapes = std::strtoul(argv[++i], nullptr, 10);
    else
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {256, 1024};
  const std::string lines = LineBlock();
  for (const std::size_t size : sizes) {
    RunCase(Kind::Drain, size, lines);
    RunCase(Kind::PlainBody, size, lines);
    RunCase(Kind::TextPart, size, lines);
  }
  if (shapes == 0) return 0;
  RunCase(Kind::Drain, shapes, lines);
  for (const Kind kind : {Kind::Header, Kind::Parts, Kind::UueBlanks}) RunCase(kind, shapes, lines);
  return 0;
}
