/*
 * Runs a scripted TCP peer on a loopback port for client tests. Steps queued with Send, Expect,
 * ReadData and the rest before Start are replayed on a background thread, one accepted connection
 * at a time, and a NextConnection step ends one connection's run and waits for the next accept.
 * That thread shares the transcript, the received items, the first failure and the done, released
 * and stopped flags with the test's thread under lock_, and it signals changes through changed_. A
 * self-pipe lets the destructor break any poll at once. FullBacklogListener fills a listener's
 * accept queue so that later connects hang.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Throws rather than exiting and appends errno's text, so errno must still hold the failing call's
// code when this is reached.
[[noreturn]] void Die(const char* what) {
  throw std::runtime_error(std::string("ScriptedServer: ") + what + ": " + std::strerror(errno));
}

// Port 0 asks the kernel for any free port, which BoundPort reads back afterwards.
sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) Die("getsockname");
  return ntohs(a.sin_port);
}

// SO_RCVBUF is set before listen so that accepted sockets take it on, and a failure to set it is
// ignored. errno is saved across close so that Die reports the cause from bind or listen.
int ListenOnLoopback(int backlog, int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket");
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  const sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    Die("bind/listen");
  }
  return fd;
}

// Clamps a past deadline to 0, which makes poll return at once instead of blocking without limit
// on a negative value.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `fd` to become ready for `events`, or for the wake descriptor.
// Returns 1 when fd is ready, 0 on time-out, -1 when woken.
int WaitFor(int fd, short events, int wake, Clock::time_point deadline) {
  for (;;) {
    // The pollfd set is rebuilt on every round, and the time left is recomputed from the deadline,
    // so an EINTR retry does not extend the wait.
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int n = poll(p, 2, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("poll");
    // The wake check comes first. Nothing ever reads the pipe, so once the destructor writes its
    // byte, every later call returns -1.
    if (p[1].revents) return -1;
    if (n == 0) return 0;
    return 1;
  }
}

}  // namespace

// Escapes CR, LF, tab and backslash, and writes every other byte outside 32..126 as a backslash, x
// and two hex digits, so that a transcript line shows each byte; hex holds those four characters
// plus the terminator.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\r') out += "\\r";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\t') out += "\\t";
    else if (ch == '\\') out += "\\\\";
    else if (b < 32 || b > 126) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// Nothing holds the port after the close: it was free when read, but nothing reserves it for the
// caller.
int UnusedPort() {
  const int fd = ListenOnLoopback(1, 0);
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

// One accepted connection and the bytes read from it but not yet consumed.
struct ScriptedServer::Connection {
  // -1 once a Close step has shut the connection, which tells Run not to park it.
  int fd = -1;
  // Bytes received but not yet taken by a step; they carry over to the connection's next step.
  std::string pending;
  std::string why;  // why the last read ended early
};

// Backlog of 8. The pipe's read end is only ever polled, never read.
ScriptedServer::ScriptedServer(int receiveBuffer) {
  listener_ = ListenOnLoopback(8, receiveBuffer);
  port_ = BoundPort(listener_);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

// Setting stopped_ and notifying wakes a Stall, and the pipe byte wakes any poll in WaitFor. The
// thread is joined before the descriptors close because it still uses them; parked connections
// stay open until this point.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  changed_.notify_all();
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(wakeWrite_, &byte, 1);
  if (thread_.joinable()) thread_.join();
  for (const int fd : parked_) close(fd);
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
}

// The server thread reads steps_ without lock_, so steps_ may change only before Start; a joinable
// thread means Start has run.
ScriptedServer& ScriptedServer::Add(Step step) {
  if (thread_.joinable()) throw std::logic_error("ScriptedServer: steps must be added before Start()");
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedServer& ScriptedServer::Send(std::string_view line) {
  // Appends CR LF, which SendRaw does not.
  return Add({Kind::Send, std::string(line) + "\r\n"});
}
ScriptedServer& ScriptedServer::SendRaw(std::string_view bytes) { return Add({Kind::Send, std::string(bytes)}); }
ScriptedServer& ScriptedServer::Trickle(std::string_view bytes, int pauseMilliseconds) {
  return Add({Kind::Trickle, std::string(bytes), 0, pauseMilliseconds});
}
ScriptedServer& ScriptedServer::Expect(std::string_view line) { return Add({Kind::Expect, std::string(line)}); }
ScriptedServer& ScriptedServer::ReadLine() { return Add({Kind::ReadLine, {}}); }
ScriptedServer& ScriptedServer::ReadData() { return Add({Kind::ReadData, {}}); }
// The count goes in the third Step field; Trickle and Stall put their milliseconds in the fourth.
ScriptedServer& ScriptedServer::ReadBytes(std::size_t count) { return Add({Kind::ReadBytes, {}, count}); }
ScriptedServer& ScriptedServer::ExpectClosed() { return Add({Kind::ExpectClosed, {}}); }
ScriptedServer& ScriptedServer::Stall(int milliseconds) { return Add({Kind::Stall, {}, 0, milliseconds}); }
ScriptedServer& ScriptedServer::Close() { return Add({Kind::Close, {}}); }
ScriptedServer& ScriptedServer::NextConnection() { return Add({Kind::Next, {}}); }

// The first client must connect within timeout_, or Run records a failure and ends.
void ScriptedServer::Start() {
  if (thread_.joinable()) throw std::logic_error("ScriptedServer: started twice");
  thread_ = std::thread([this] { Run(); });
}

// Sets released_ so that any Stall ends early, then waits for done_ up to timeout_ plus 2000 ms. A
// script that is still running reports only that, not its own failure, and the failure and
// transcript are copied under the lock before the result is built.
testing::AssertionResult ScriptedServer::Finish() {
  std::unique_lock guard(lock_);
  released_ = true;
  changed_.notify_all();
  // Each step may use a whole time-out; the margin covers the steps still to run.
  const bool ended = changed_.wait_for(guard, std::chrono::milliseconds(timeout_ + 2000), [this] { return done_; });
  std::string why = !ended ? "the script did not finish in time" : failure_;
  const std::string transcript = transcript_;
  guard.unlock();
  if (why.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "scripted server: " << why << "\n--- transcript ---\n" << transcript;
}

// Copies under lock_, so it may be called while the script is still running.
std::vector<std::string> ScriptedServer::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

std::string ScriptedServer::Transcript() const {
  std::lock_guard guard(lock_);
  return transcript_;
}

bool ScriptedServer::Stopped() const {
  std::lock_guard guard(lock_);
  return stopped_;
}

void ScriptedServer::Note(const std::string& line) {
  std::lock_guard guard(lock_);
  transcript_ += line;
  transcript_ += '\n';
}

// Only the first failure is kept for Finish; every failure goes into the transcript after a "!!"
// mark.
void ScriptedServer::Fail(const std::string& why) {
  std::lock_guard guard(lock_);
  if (failure_.empty()) failure_ = why;
  transcript_ += "!! " + why + "\n";
}

// item is what Received returns: a line without CR LF, or a data body without the dot line. raw is
// what the client sent, shown in the transcript.
void ScriptedServer::Receive(std::string item, std::string_view raw) {
  std::lock_guard guard(lock_);
  transcript_ += "C: " + Visible(raw) + "\n";
  received_.push_back(std::move(item));
}

void ScriptedServer::Run() {
  std::size_t step = 0;
  int number = 0;
  // `step` indexes steps_ across connections; Serve leaves it on a NextConnection step or at the
  // end.
  while (!Stopped()) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_);
    const int ready = WaitFor(listener_, POLLIN, wakeRead_, deadline);
    // -1 means the destructor woke the wait, which ends quietly; only a time-out is recorded as a
    // failure.
    if (ready <= 0) {
      if (ready == 0) Fail("no client connected within " + std::to_string(timeout_) + " ms");
      break;
    }
    Connection c;
    c.fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c.fd < 0) {
      // An interrupted accept, or a connection aborted before accept, goes back to waiting with a
      // fresh deadline.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      Fail(std::string("accept: ") + std::strerror(errno));
      break;
    }
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // trickled bytes leave one by one
    Note("-- connection " + std::to_string(++number));
    const bool ok = Serve(c, step);
    if (c.fd >= 0) {
      // The client reads end of data; closing fully now could reset the
      // connection and lose the last reply if the client sent more.
      shutdown(c.fd, SHUT_WR);
      // A parked descriptor stays open until the destructor, so the client can still read what was
      // sent.
      parked_.push_back(c.fd);
      Note("-- server ended its side");
    }
    // Stops on failure or when the script is used up; otherwise `step` is on a NextConnection
    // step.
    if (!ok || step >= steps_.size()) break;
    ++step;  // past NextConnection
  }
  // done_ is set under the lock so that Finish's wait sees it.
  std::lock_guard guard(lock_);
  done_ = true;
  changed_.notify_all();
}

// Runs the steps of one connection from `step` up to NextConnection or the end.
bool ScriptedServer::Serve(Connection& c, std::size_t& step) {
  // Reads more bytes into c.pending; false with c.why on time-out, close or stop.
  const auto fill = [&](Clock::time_point deadline) {
    const int ready = WaitFor(c.fd, POLLIN, wakeRead_, deadline);
    // The comma expression stores the reason and yields false.
    if (ready < 0) return c.why = "stopped", false;
    if (ready == 0) return c.why = "timed out after " + std::to_string(timeout_) + " ms", false;
    char buffer[4096];
    ssize_t n;
    do n = recv(c.fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    // A zero recv is an orderly close; ExpectClosed compares c.why with exactly this text.
    if (n == 0) return c.why = "the client closed the connection", false;
    if (n < 0) return c.why = std::string("recv: ") + std::strerror(errno), false;
    c.pending.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  const auto unread = [&] { return c.pending.empty() ? std::string() : " (unread: " + Visible(c.pending) + ")"; };
  const auto sendAll = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE.
      const ssize_t n = send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // errno still holds the send error, which the caller's Fail reports.
      if (n < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  // Takes a CR LF line off c.pending; false if there is none yet.
  const auto takeLine = [&](std::string& line) {
    // Only CR LF ends a line, and a lone LF stays inside it: pending "USER a\r\nPA" gives "USER a"
    // and leaves "PA".
    const std::size_t end = c.pending.find("\r\n");
    if (end == std::string::npos) return false;
    line = c.pending.substr(0, end);
    c.pending.erase(0, end + 2);
    return true;
  };

  for (; step < steps_.size() && steps_[step].kind != Kind::Next; ++step) {
    const Step& s = steps_[step];
    // Each step gets its own deadline, timeout_ from the moment the step starts.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_);
    switch (s.kind) {
      case Kind::Send:
        Note("S: " + Visible(s.text));
        if (!sendAll(s.text)) return Fail(std::string("send: ") + std::strerror(errno)), false;
        break;
      case Kind::Trickle:
        Note("S: " + Visible(s.text) + " (one byte at a time)");
        for (std::size_t i = 0; i < s.text.size(); ++i) {
          if (!sendAll(std::string_view(s.text).substr(i, 1)))
            return Fail(std::string("send: ") + std::strerror(errno)), false;
          // With no events, poll reports only errors or hang-up on the connection, so this pauses
          // between bytes and the wake pipe can cut the pause short. Being woken ends the
          // connection without a failure.
          if (WaitFor(c.fd, 0, wakeRead_, Clock::now() + std::chrono::milliseconds(s.milliseconds)) < 0) return false;
        }
        break;
      case Kind::Expect:
      case Kind::ReadLine: {
        std::string line;
        while (!takeLine(line))
          if (!fill(deadline)) return Fail("waiting for a line: " + c.why + unread()), false;
        Receive(line, line + "\r\n");
        // Expect compares the whole line exactly; ReadLine accepts any line.
        if (s.kind == Kind::Expect && line != s.text)
          return Fail("expected \"" + Visible(s.text) + "\", got \"" + Visible(line) + "\""), false;
        break;
      }
      case Kind::ReadData: {
        std::string body;
        for (std::string line;;) {
          while (!takeLine(line))
            if (!fill(deadline)) return Fail("waiting for the \".\" line: " + c.why + unread()), false;
          // The dot line ends the body and is left out of it, but dot-stuffed lines are kept as
          // sent.
          if (line == ".") break;
          body += line + "\r\n";
        }
        Receive(body, body + ".\r\n");
        break;
      }
      case Kind::ReadBytes:
        while (c.pending.size() < s.count)
          if (!fill(deadline))
            return Fail("waiting for " + std::to_string(s.count) + " bytes: " + c.why + unread()), false;
        // Exactly `count` bytes are taken, whatever line ends they hold; any surplus stays for the
        // next step.
        Receive(c.pending.substr(0, s.count), std::string_view(c.pending).substr(0, s.count));
        c.pending.erase(0, s.count);
        break;
      case Kind::ExpectClosed:
        // Waits until bytes arrive or fill fails. Any unread byte is a failure, and only the
        // client's close counts as success, not a time-out or a stop.
        while (c.pending.empty() && fill(deadline)) {
        }
        if (!c.pending.empty()) return Fail("expected the client to close" + unread()), false;
        if (c.why != "the client closed the connection") return Fail("expected the client to close: " + c.why), false;
        Note("-- client closed");
        break;
      case Kind::Stall: {
        Note("-- stalling");
        std::unique_lock guard(lock_);
        // A length of zero or less stalls until the step's deadline; in either case Finish or the
        // destructor ends the stall early.
        const auto until = s.milliseconds > 0 ? Clock::now() + std::chrono::milliseconds(s.milliseconds) : deadline;
        changed_.wait_until(guard, until, [this] { return released_ || stopped_; });
        break;
      }
      case Kind::Close:
        // With c.fd at -1, Run neither shuts down nor parks this connection.
        close(c.fd);
        c.fd = -1;
        Note("-- server closed");
        // The rest of this connection's steps cannot run; skip to the next.
        while (step + 1 < steps_.size() && steps_[step + 1].kind != Kind::Next) ++step;
        break;
      case Kind::Next:
        break;
    }
    // Checked after every step, so the destructor halts a long script between steps.
    if (Stopped()) return false;
  }
  return true;
}

FullBacklogListener::FullBacklogListener() {
  // A backlog of 0; the probes below find how many connections the kernel still queues.
  listener_ = ListenOnLoopback(0, 0);
  port_ = BoundPort(listener_);
  fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);  // for AcceptQueued
  // Connect until one is left unanswered: then the queue is full. Linux drops
  // the handshake of any further connect rather than refusing it.
  for (int i = 0; i < 16 && !full_; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) Die("socket");
    const sockaddr_in a = Loopback(port_);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // A return of 0 means the handshake did not finish within 200 ms. A ready socket or a poll
      // error keeps the probe as another filler; if all 16 probes finish, full_ stays false.
      if (poll(&p, 1, 200) == 0) {
        full_ = true;
        close(fd);  // a probe left retrying would compete for the first free place
        break;
      }
    }
    fillers_.push_back(fd);
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (const int fd : fillers_) close(fd);
  close(listener_);
}

// The listener is non-blocking, so accept fails once the queue is empty and the loop ends there;
// each accepted connection is closed at once, which frees its place in the queue.
void FullBacklogListener::AcceptQueued() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    close(fd);
  }
}
