// The SMTP client's sending speed, with curl's SMTP client and Python's
// smtplib as yardsticks in the same run.
//
//   smtp_bench attachment ENV_FILE MIB RUNS
//     One message with a MIB MiB attachment to the sandbox's Postfix (its
//     size limit raised by bench/smtp_bench.sh). The message is prepared once
//     by our writer; we send those bytes (NoEncode) with Nagle on and off,
//     and curl sends them from a file. A fourth row sends the attachment
//     itself, encoded while it goes. Goal: ours within 1.5x of curl's time.
//     Then the prepared bytes over TLS from the first byte to Postfix's
//     implicit-TLS port, ours and curl's (smtps://), both trusting the
//     sandbox's CA. Goal: ours within 1.3x of curl's time.
//
//   smtp_bench bulk COUNT RUNS PYTHON SMTPLIB_SCRIPT
//     COUNT messages of about 5 KB in one session to a sink in this program
//     that answers at once; ours with Nagle on and off, and smtplib sending
//     the same bytes in one session. Goal: at least smtplib's messages/s.
//
// ENV_FILE is scripts/servers.sh's servers.env. Both print each run, then
// ranges (min-max), medians and the ratios of the medians.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "coders/MessageCoders.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdIOHandlerTLS.h"
#include "platform/StringList.h"
#include "protocols/IdSMTP.h"
#include "tests/support/BenchTools.h"

namespace {

using bench::Median;
using bench::ThreadCpuSeconds;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "smtp_bench: %s\n", what.c_str());
  std::exit(2);
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


double ChildrenCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(r.ru_utime) + seconds(r.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// An SMTP server that answers every command at once and reads message text
// to its end-of-data line, one connection at a time. It keeps the first
// message of each session, unstuffed, so a yardstick can send the same bytes.
class Sink {
public:
  Sink() {
    listener_ = bench::ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Sink() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    close(listener_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  int Port() const { return port_; }
  std::string FirstMessage() {
    std::lock_guard lock(mutex_);
    return first_;
  }
  long Messages() const { return messages_; }

private:
  enum class State { Command, User, Password, Data };

  void Run() {
    while (!stopping_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Serve(fd);
      close(fd);
    }
  }

  static bool Send(int fd, std::string_view reply) {
    while (!reply.empty()) {
      const ssize_t n = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      reply.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void Serve(int fd) {
    if (!Send(fd, "220 sink ESMTP\r\n")) return;
    State state = State::Command;
    bool firstData = true;
    std::string captured;
    std::vector<char> buffer(1 << 16);
    std::size_t begin = 0, end = 0;
    for (;;) {
      const char* start = buffer.data() + begin;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', end - begin));
      if (!lf) {
        // Keep the partial line at the front and read more after it.
        std::memmove(buffer.data(), start, end - begin);
        end -= begin;
        begin = 0;
        if (end == buffer.size()) buffer.resize(buffer.size() * 2);
        const ssize_t n = recv(fd, buffer.data() + end, buffer.size() - end, 0);
        if (n <= 0) return;
        end += static_cast<std::size_t>(n);
        continue;
      }
      std::string_view line(start, static_cast<std::size_t>(lf - start));
      begin += line.size() + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

      if (state == State::Data) {
        if (line == ".") {
          state = State::Command;
          ++messages_;
          if (firstData) {
            firstData = false;
            std::lock_guard lock(mutex_);
            first_ = std::move(captured);
          }
          if (!Send(fd, "250 ok\r\n")) return;
        } else if (firstData) {
          if (line.starts_with('.')) line.remove_prefix(1);
          captured.append(line);
          captured += "\r\n";
        }
        continue;
      }
      if (state == State::User) {
        state = State::Password;
        if (!Send(fd, "334 UGFzc3dvcmQ6\r\n")) return;
        continue;
      }
      if (state == State::Password) {
        state = State::Command;
        if (!Send(fd, "235 ok\r\n")) return;
        continue;
      }
      std::string verb(line.substr(0, 4));
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO") {
        if (!Send(fd, "250-sink\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n")) return;
      } else if (verb == "AUTH") {
        // "AUTH LOGIN" alone asks for the name; with it (smtplib) the password follows.
        const bool withName = line.size() > std::string_view("AUTH LOGIN").size();
        state = withName ? State::Password : State::User;
        if (!Send(fd, withName ? "334 UGFzc3dvcmQ6\r\n" : "334 VXNlcm5hbWU6\r\n")) return;
      } else if (verb == "DATA") {
        state = State::Data;
        if (!Send(fd, "354 go ahead\r\n")) return;
      } else if (verb == "QUIT") {
        Send(fd, "221 bye\r\n");
        return;
      } else if (!Send(fd, "250 ok\r\n")) {
        return;
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<long> messages_{0};
  std::mutex mutex_;
  std::string first_;
  std::thread thread_;
};

struct Account {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string address;
  std::string caFile;  // TLS from the first byte, trusting this CA; empty: plain
};

std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) Die("cannot read " + path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);)
    if (const std::size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// Opens a session, sends the message `count` times, closes it.
Timing Send(const Account& account, TIdMessage& message, bool nagle, long count = 1) {
  const bool tls = !account.caFile.empty();
  std::unique_ptr<TIdIOHandlerSocket> transport =
      tls ? std::make_unique<TIdIOHandlerTLS>() : std::make_unique<TIdIOHandlerSocket>();
  transport->SetUseNagle(nagle);
  TIdSMTP smtp;
  smtp.SetIOHandler(transport.get());
  if (tls) {
    smtp.SetUseTLS(utUseImplicitTLS);
    smtp.SetCAFile(account.caFile);
  }
  smtp.SetHost(account.host);
  smtp.SetPort(account.port);
  smtp.SetUsername(account.user);
  smtp.SetPassword(account.password);
  smtp.SetAuthenticationType(atLogin);
  smtp.SetHeloName("bench.pochta.test");
  smtp.SetReadTimeout(120000);
  const Clock::time_point start = Clock::now();
  const double cpu = ThreadCpuSeconds();
  smtp.OpenSession();
  for (long i = 0; i < count; ++i) smtp.SendMail(message);
  smtp.CloseSession();
  return {SecondsSince(start), ThreadCpuSeconds() - cpu};
}

void Address(TIdMessage& message, const Account& account, const std::string& subject) {
  message.From().SetAddress(account.address);
  message.Recipients().Add()->SetAddress(account.address);
  message.SetSubject(subject);
}

// A message of prepared bytes, sent as they are: header lines and body lines.
void LoadPrepared(TIdMessage& message, const std::string& bytes) {
  message.ClearMessage();
  message.SetNoEncode(true);
  std::size_t at = 0;
  bool header = true;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    at = end + 2;
    if (header && line.empty()) {
      header = false;
      continue;
    }
    (header ? message.RawHeaders() : message.Body()).Add(std::move(line));
  }
}

std::string RunCommand(const std::string& command, double* cpu = nullptr) {
  const double before = ChildrenCpuSeconds();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) Die("cannot run a yardstick");
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (pclose(pipe) != 0) Die("yardstick failed: " + out);
  if (cpu) *cpu = ChildrenCpuSeconds() - before;
  return out;
}

std::size_t FilesIn(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Postfix delivers after its 250: wait for it outside the timing, so its
// delivery never runs beside the next send, and empty the mailbox.
void AwaitDeliveryAndClear(const std::string& maildirNew) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  while (FilesIn(maildirNew) == 0) {
    if (Clock::now() > deadline) Die("Postfix delivered nothing into " + maildirNew);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& entry : fs::directory_iterator(maildirNew)) fs::remove(entry.path());
}


// One kind of measurement over the runs: a figure by the wall clock and
// the same figure by CPU time (seconds, or messages per second).
struct Series {
  std::string name;
  std::vector<double> wall;
  std::vector<double> cpu;
  void Add(Timing t, double perSecond = 0) {
    wall.push_back(perSecond > 0 ? perSecond / t.wall : t.wall);
    cpu.push_back(perSecond > 0 ? perSecond / t.cpu : t.cpu);
  }
  void Print(const char* unit) const {
    const auto [lo, hi] = std::minmax_element(wall.begin(), wall.end());
    const auto [cpuLo, cpuHi] = std::minmax_element(cpu.begin(), cpu.end());
    std::printf("  %-40s wall %9.3f - %-9.3f (median %9.3f)  cpu %9.3f - %-9.3f (median %9.3f) %s\n",
                name.c_str(), *lo, *hi, Median(wall), *cpuLo, *cpuHi, Median(cpu), unit);
  }
};

// Ratios of the medians, by wall clock and by CPU time.
std::string Ratio(const Series& a, const Series& b) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (cpu %.2f)", Median(a.wall) / Median(b.wall), Median(a.cpu) / Median(b.cpu));
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int Attachment(const std::string& envFile, int mib, int runs) {
  const auto env = ReadEnvFile(envFile);
  Account postfix{env.at("POCHTA_HOST"), std::stoi(env.at("POCHTA_SMTP_PORT")), env.at("POCHTA_MAIL_USER"),
                  env.at("POCHTA_MAIL_PASSWORD"), env.at("POCHTA_MAIL_ADDRESS"), {}};
  const std::string maildirNew = env.at("POCHTA_MAILDIR");
  const fs::path work = fs::temp_directory_path() / ("smtp_bench." + std::to_string(getpid()));
  fs::create_directories(work);

  // The attachment: random bytes, so nothing compresses or repeats.
  const std::string attachmentPath = (work / "attachment.bin").string();
  {
    std::string bytes(static_cast<std::size_t>(mib) << 20, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t r = random();
      std::memcpy(&bytes[i], &r, 8);
    }
    std::ofstream(attachmentPath, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TIdMessage encoded;
  Address(encoded, postfix, "attachment");
  encoded.Body().Add("The file is attached.");
  encoded.Parts().Add<TIdAttachment>(attachmentPath);

  // The bytes our writer makes, taken by the sink: what both clients send.
  std::string prepared;
  {
    Sink sink;
    Account toSink = postfix;
    toSink.port = sink.Port();
    Send(toSink, encoded, false);
    while (sink.Messages() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    prepared = sink.FirstMessage();
  }
  const std::string messagePath = (work / "message.eml").string();
  std::ofstream(messagePath, std::ios::binary).write(prepared.data(), static_cast<std::streamsize>(prepared.size()));
  TIdMessage message;
  LoadPrepared(message, prepared);
  Address(message, postfix, "attachment");  // the envelope; the header lines are the prepared ones
  std::printf("One message of %.1f MB (a %d MiB attachment) to Postfix on port %d, %d runs\n",
              static_cast<double>(prepared.size()) / 1e6, mib, postfix.port, runs);

  // curl reads the account from a file of the owner's alone, never from its
  // command line, which every user of the machine can read.
  const std::string loginPath = (work / "curl-login.conf").string();
  {
    std::ofstream login(loginPath, std::ios::binary);
    fs::permissions(loginPath, fs::perms::owner_read | fs::perms::owner_write);
    login << "user = \"" << postfix.user << ":" << postfix.password << "\"\n";
  }
  const std::string curl = "curl -sS smtp://" + postfix.host + ":" + std::to_string(postfix.port) +
                           " --mail-from " + postfix.address + " --mail-rcpt " + postfix.address + " -K " +
                           Quoted(loginPath) + " -T " + Quoted(messagePath) +
                           " -w '%{time_total}' 2>&1";
  Series ours{"ours, prepared bytes, UseNagle true", {}, {}};
  Series oursNoDelay{"ours, prepared bytes, UseNagle false", {}, {}};
  Series oursEncoding{"ours, encoding the attachment, Nagle off", {}, {}};
  Series yardstick{"curl, the same prepared bytes", {}, {}};
  Account postfixTls = postfix;
  postfixTls.port = std::stoi(env.at("POCHTA_SMTPS_PORT"));
  postfixTls.caFile = env.at("POCHTA_CA_FILE");
  const std::string curlTlsCommand = "curl -sS --cacert " + Quoted(postfixTls.caFile) + " smtps://" + postfixTls.host +
                                     ":" + std::to_string(postfixTls.port) + " --mail-from " + postfix.address +
                                     " --mail-rcpt " + postfix.address + " -K " + Quoted(loginPath) +
                                     " -T " + Quoted(messagePath) +
                                     " -w '%{time_total}' 2>&1";
  Series oursTls{"ours over TLS, prepared bytes, Nagle off", {}, {}};
  Series curlTls{"curl over TLS, the same prepared bytes", {}, {}};
  for (int run = 1; run <= runs; ++run) {
    ours.Add(Send(postfix, message, true));
    AwaitDeliveryAndClear(maildirNew);
    oursNoDelay.Add(Send(postfix, message, false));
    AwaitDeliveryAndClear(maildirNew);
    oursEncoding.Add(Send(postfix, encoded, false));
    AwaitDeliveryAndClear(maildirNew);
    Timing curlTime;
    curlTime.wall = std::stod(RunCommand(curl, &curlTime.cpu));
    yardstick.Add(curlTime);
    AwaitDeliveryAndClear(maildirNew);
    oursTls.Add(Send(postfixTls, message, false));
    AwaitDeliveryAndClear(maildirNew);
    Timing curlTlsTime;
    curlTlsTime.wall = std::stod(RunCommand(curlTlsCommand, &curlTlsTime.cpu));
    curlTls.Add(curlTlsTime);
    AwaitDeliveryAndClear(maildirNew);
    std::printf("  run %d: ours %.3f s (Nagle on), %.3f s (off), %.3f s (encoding); curl %.3f s;"
                " over TLS ours %.3f s, curl %.3f s\n",
                run, ours.wall.back(), oursNoDelay.wall.back(), oursEncoding.wall.back(), yardstick.wall.back(),
                oursTls.wall.back(), curlTls.wall.back());
  }
  std::printf("Seconds (curl's cpu is the whole process's):\n");
  for (const Series* s : {&ours, &oursNoDelay, &oursEncoding, &yardstick, &oursTls, &curlTls}) s->Print("s");
  std::printf("Ratio of medians ours/curl (goal <= 1.5): Nagle on %s, off %s, encoding %s\n",
              Ratio(ours, yardstick).c_str(), Ratio(oursNoDelay, yardstick).c_str(),
              Ratio(oursEncoding, yardstick).c_str());
  std::printf("Ratio of medians ours/curl over TLS (goal <= 1.3): %s\n", Ratio(oursTls, curlTls).c_str());
  fs::remove_all(work);
  return 0;
}

int Bulk(long count, int runs, const std::string& python, const std::string& script) {
  Sink sink;
  const Account account{"127.0.0.1", sink.Port(), "bench", "bench-password", "bench@localhost", {}};
  // About 5 KB: 64 lines of 76 characters under a few header lines.
  TIdMessage message;
  Address(message, account, "bulk");
  std::string line;
  for (int i = 0; i < 76; ++i) line += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 64; ++i) message.Body().Add(line);

  const fs::path work = fs::temp_directory_path() / ("smtp_bench." + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string messagePath = (work / "bulk.eml").string();
  Send(account, message, false);
  const std::string prepared = sink.FirstMessage();
  std::ofstream(messagePath, std::ios::binary).write(prepared.data(), static_cast<std::streamsize>(prepared.size()));
  std::printf("%ld messages of %zu bytes in one session to a sink that answers at once, %d runs\n", count,
              prepared.size(), runs);

  const std::string yardstickCommand = "POCHTA_BENCH_PASSWORD=" + Quoted(account.password) + " " + Quoted(python) +
                                       " " + Quoted(script) + " " + account.host + " " +
                                       std::to_string(account.port) + " " + account.user + " " + account.address +
                                       " " + std::to_string(count) + " " + Quoted(messagePath) + " 2>&1";
  Series ours{"ours, UseNagle true", {}, {}};
  Series oursNoDelay{"ours, UseNagle false", {}, {}};
  Series yardstick{"smtplib", {}, {}};
  const double messages = static_cast<double>(count);
  for (int run = 1; run <= runs; ++run) {
    ours.Add(Send(account, message, true, count), messages);
    oursNoDelay.Add(Send(account, message, false, count), messages);
    std::istringstream printed(RunCommand(yardstickCommand));
    Timing theirs;
    printed >> theirs.wall >> theirs.cpu;
    yardstick.Add(theirs, messages);
    std::printf("  run %d: ours %.0f msg/s (Nagle on), %.0f msg/s (off); smtplib %.0f msg/s\n", run,
                ours.wall.back(), oursNoDelay.wall.back(), yardstick.wall.back());
  }
  std::printf("Messages per second (our cpu is the sending thread's, smtplib's its process's):\n");
  for (const Series* s : {&ours, &oursNoDelay, &yardstick}) s->Print("msg/s");
  std::printf("Ratio of medians ours/smtplib (goal >= 1): Nagle on %s, off %s\n", Ratio(ours, yardstick).c_str(),
              Ratio(oursNoDelay, yardstick).c_str());
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCoders();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "attachment") return Attachment(args[1], std::stoi(args[2]), std::stoi(args[3]));
    if (args.size() == 5 && args[0] == "bulk") return Bulk(std::stol(args[1]), std::stoi(args[2]), args[3], args[4]);
  } catch (const std::exception& e) {
    Die(e.what());
  }
  std::fprintf(stderr,
               "usage: smtp_bench attachment ENV_FILE MIB RUNS\n"
               "       smtp_bench bulk COUNT RUNS PYTHON SMTPLIB_SCRIPT\n");
  return 2;
}
