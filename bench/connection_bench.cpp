// How close line reading comes to a plain bulk receive.
//
// A peer thread writes 100 MB of 78-byte lines (76 bytes and CR LF) into a
// loopback TCP connection; the reader takes them with a plain 64 KiB recv
// loop, with ReadLine, and with ReadDotTerminated (lines dropped, so only
// the connection's own work is timed). The three kinds run interleaved,
// several rounds, and the medians are compared. Goal: line reading within
// 1.5x of the bulk receive.
//
//   connection_bench [megabytes] [rounds]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/IdException.h"
#include "net/IdTCPClient.h"
#include "tests/support/BenchTools.h"

namespace {

using bench::Median;
using bench::ThreadCpuSeconds;

constexpr std::size_t kLineLength = 78;

std::string PrepareLines(std::size_t megabytes, bool dotTerminated) {
  std::string line;
  for (std::size_t i = 0; i < kLineLength - 2; ++i) line += static_cast<char>('A' + i % 26);
  line += "\r\n";
  const std::size_t count = megabytes * 1000 * 1000 / kLineLength;
  std::string all;
  all.reserve(count * kLineLength + 3);
  for (std::size_t i = 0; i < count; ++i) all += line;
  if (dotTerminated) all += ".\r\n";
  return all;
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

// A loopback listener; each Serve() accepts one connection on a thread and
// writes the bytes into it, then closes.
class Peer {
public:
  Peer() {
    listener_ = bench::ListenOnLoopback(port_);
  }
  ~Peer() { close(listener_); }

  int Port() const { return port_; }

  std::thread Serve(const std::string& bytes) {
    return std::thread([this, &bytes] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) Die("accept");
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) Die("send");
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }

private:
  int listener_ = -1;
  int port_ = 0;
};

int ConnectTo(int port) { return bench::ConnectToLoopback(port); }

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }


// A plain receive loop of `chunk` bytes, optionally waiting with poll()
// before each receive.
std::size_t RawReceive(Peer& peer, const std::string& bytes, std::size_t chunk, bool waitFirst) {
  std::thread writer = peer.Serve(bytes);
  const int fd = ConnectTo(peer.Port());
  std::vector<char> buffer(chunk);
  std::size_t total = 0;
  for (;;) {
    if (waitFirst) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
    }
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) Die("recv");
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  writer.join();
  return total;
}

std::size_t BulkReceive(Peer& peer, const std::string& bytes) { return RawReceive(peer, bytes, 65536, false); }

// What the transport alone costs when a read time-out or an anti-freeze
// hook is in force: a wait before every receive of RecvBufferSize bytes.
// Without either the connection leaves the waiting to a blocking receive.
std::size_t BulkPoll(Peer& peer, const std::string& bytes) { return RawReceive(peer, bytes, 32768, true); }

// The client as the mail protocols use it: its own socket transport.
void Open(TIdTCPClient& client, Peer& peer) {
  client.SetHost("127.0.0.1");
  client.SetPort(peer.Port());
  client.OpenSession();
}

std::size_t ReadLines(Peer& peer, const std::string& bytes) {
  std::thread writer = peer.Serve(bytes);
  TIdTCPClient connection;
  Open(connection, peer);
  std::size_t total = 0;
  try {
    for (;;) total += connection.ReadLine().size() + 2;
  } catch (const EIdConnClosedGracefully&) {  // the peer closed after the last line
  }
  writer.join();
  return total;
}

// The same lines into one reused string, as a caller taking many lines does.
std::size_t ReadLinesInto(Peer& peer, const std::string& bytes) {
  std::thread writer = peer.Serve(bytes);
  TIdTCPClient connection;
  Open(connection, peer);
  std::size_t total = 0;
  std::string line;
  try {
    for (;;) {
      connection.ReadLineInto(line);
      total += line.size() + 2;
    }
  } catch (const EIdConnClosedGracefully&) {
  }
  writer.join();
  return total;
}

std::size_t ReadDotTerminated(Peer& peer, const std::string& bytes) {
  std::thread writer = peer.Serve(bytes);
  TIdTCPClient connection;
  Open(connection, peer);
  const auto lines = connection.ReadDotTerminated(nullptr);
  writer.join();
  return static_cast<std::size_t>(lines) * kLineLength + 3;
}


}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string lines = PrepareLines(megabytes, false);
  const std::string dotted = PrepareLines(megabytes, true);
  Peer peer;

  struct Kind {
    const char* name;
    std::size_t (*run)(Peer&, const std::string&);
    const std::string* bytes;
    std::vector<double> times;
    std::vector<double> cpu;
  };
  std::vector<Kind> kinds = {{"bulk recv 64 KiB", BulkReceive, &lines, {}, {}},
                             {"poll+recv 32 KiB", BulkPoll, &lines, {}, {}},
                             {"ReadLine", ReadLines, &lines, {}, {}},
                             {"ReadLineInto", ReadLinesInto, &lines, {}, {}},
                             {"ReadDotTerminated", ReadDotTerminated, &dotted, {}, {}}};
  const char* only = argc > 3 ? argv[3] : nullptr;
  for (int round = 0; round < rounds; ++round) {
    for (Kind& kind : kinds) {
      if (only && std::strcmp(only, kind.name) != 0) {
        kind.times.push_back(1);
        kind.cpu.push_back(1);
        continue;
      }
      const double cpuStart = ThreadCpuSeconds();
      const Clock::time_point start = Clock::now();
      const std::size_t got = kind.run(peer, *kind.bytes);
      kind.times.push_back(Seconds(start));
      kind.cpu.push_back(ThreadCpuSeconds() - cpuStart);
      if (got != kind.bytes->size()) {
        std::fprintf(stderr, "%s: got %zu bytes of %zu\n", kind.name, got, kind.bytes->size());
        return 1;
      }
    }
  }
  const double bulk = Median(kinds[0].times);
  const double bulkCpu = Median(kinds[0].cpu);
  std::printf("%zu MB of %zu-byte lines over loopback TCP, %d rounds, medians (reader thread CPU beside):\n",
              megabytes, kLineLength, rounds);
  for (const Kind& kind : kinds) {
    const double t = Median(kind.times);
    const double cpu = Median(kind.cpu);
    std::printf("  %-20s %8.1f ms  %6.0f MB/s  ratio %.2f  (min %6.1f, max %6.1f)   cpu %6.1f ms  ratio %.2f\n",
                kind.name, t * 1000, static_cast<double>(kind.bytes->size()) / t / 1e6, t / bulk,
                *std::min_element(kind.times.begin(), kind.times.end()) * 1000,
                *std::max_element(kind.times.begin(), kind.times.end()) * 1000, cpu * 1000, cpu / bulkCpu);
  }
  return 0;
}
