#pragma once
// A scripted loopback server for protocol tests.
//
// It listens on 127.0.0.1 on a free port and, on its own thread, serves each
// accepted connection with its part of a script. Build the script, Start(),
// drive the client, then check Finish():
//
//   ScriptedServer server;
//   server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("RETR 1")
//         .Send("+OK").SendRaw("body\r\n.\r\n").Expect("QUIT").Send("+OK bye");
//   server.Start();
//   ... connect a client to 127.0.0.1:server.Port() ...
//   EXPECT_TRUE(server.Finish());   // a failure carries the whole transcript
//   EXPECT_EQ(server.Received()[0], "USER bob");
//
// Lines the server reads end in CR LF (a bare LF does not end a line, so a
// client that sends one is caught by a time-out). Every wait has a time-out
// (SetTimeout, 5 s by default). When a connection's part of the script ends,
// the server shuts down its sending side (the client reads end of data) and
// keeps the socket until the server is destroyed; Close() instead closes at
// once and ends that connection's part. Steps after NextConnection() serve
// the next accepted connection.
//
// Misbehaving on purpose: Close() mid-script (after SendRaw of half a line it
// closes in mid-line), Stall() (hold the connection, read and send nothing),
// Trickle() (one byte per send), SendRaw() (any bytes), and a small receive
// buffer given to the constructor (with Stall, the client's sends stop
// fitting). FullBacklogListener is a listener whose queue is full, so a
// connect to it gets no answer at all.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptedServer {
public:
  // receiveBuffer > 0 sets SO_RCVBUF on the listener (inherited by accepted
  // connections), so that an unread connection fills up quickly.
  explicit ScriptedServer(int receiveBuffer = 0);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  // The limit of every single wait (accept, read, stall), in milliseconds.
  void SetTimeout(int milliseconds) { timeout_ = milliseconds; }

  // Script steps; add them before Start().
  ScriptedServer& Send(std::string_view line);  // the line and CR LF
  ScriptedServer& SendRaw(std::string_view bytes);
  ScriptedServer& Trickle(std::string_view bytes, int pauseMilliseconds = 5);
  ScriptedServer& Expect(std::string_view line);  // read a line; fail unless it is this one
  ScriptedServer& ReadLine();                     // read a line, whatever it is
  ScriptedServer& ReadData();                     // read lines up to a "." line; the body is one item
  ScriptedServer& ReadBytes(std::size_t count);
  ScriptedServer& ExpectClosed();                 // the client closes without sending more
  // Hold the connection: with 0 until Finish() or destruction, else for that
  // many milliseconds (ended early by Finish()).
  ScriptedServer& Stall(int milliseconds = 0);
  ScriptedServer& Close();
  ScriptedServer& NextConnection();

  void Start();
  // Ends stalls, waits for the script to run out, and reports the first
  // failure with the transcript.
  testing::AssertionResult Finish();

  // What the client sent, one item per line read (without CR LF), per DATA
  // body (raw, up to the "." line) and per ReadBytes.
  std::vector<std::string> Received() const;
  // Both directions in order, every byte visible ("S: +OK\r\n", "C: QUIT\r\n").
  std::string Transcript() const;

private:
  enum class Kind { Send, Trickle, Expect, ReadLine, ReadData, ReadBytes, ExpectClosed, Stall, Close, Next };
  struct Step {
    Kind kind;
    std::string text;
    std::size_t count = 0;
    int milliseconds = 0;
  };
  struct Connection;

  ScriptedServer& Add(Step step);
  void Run();
  bool Serve(Connection& c, std::size_t& step);
  void Note(const std::string& line);
  void Fail(const std::string& why);
  void Receive(std::string item, std::string_view raw);
  bool Stopped() const;

  int listener_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;   // readable once the server is being destroyed
  int wakeWrite_ = -1;
  int timeout_ = 5000;
  std::vector<Step> steps_;
  std::vector<int> parked_;  // connections whose script ended, kept open
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;  // Finish() was called: stalls end
  bool stopped_ = false;   // destruction: everything ends
  bool done_ = false;
  std::string failure_;
  std::vector<std::string> received_;
  std::string transcript_;
};

// A listener on 127.0.0.1 that never accepts and whose queue is full: a
// connect to it is not answered (its handshake is dropped and retried by the
// kernel), until AcceptOne() makes room.
class FullBacklogListener {
public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int Port() const { return port_; }
  // False if the kernel would not let the queue fill (connects then succeed).
  bool Full() const { return full_; }
  // Accepts and closes the queued connections; safe from any thread.
  void AcceptQueued();

private:
  int listener_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

// A port on 127.0.0.1 where nothing listens (just released by the caller's
// process), for refused connects.
int UnusedPort();
// Escapes bytes for failure messages: CR, LF, tab, backslash and
// non-printable bytes become \r, \n, \t, \\ and \xNN.
std::string Visible(std::string_view bytes);
