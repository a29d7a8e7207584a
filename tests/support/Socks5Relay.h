#pragma once
// A SOCKS 5 proxy without login for one connection, for tests of clients
// that go through a proxy: it connects to 127.0.0.1 at the requested port,
// whatever name was asked for, and relays bytes both ways until either side
// closes. Every wait has a time-out (5 s).
//
//   Socks5Relay relay;
//   ... connect a client through 127.0.0.1:relay.Port() ...
//   EXPECT_EQ(relay.Finish(), "mail.example:110");

#include <string>
#include <thread>

class Socks5Relay {
public:
  Socks5Relay();
  ~Socks5Relay();
  Socks5Relay(const Socks5Relay&) = delete;
  Socks5Relay& operator=(const Socks5Relay&) = delete;

  int Port() const { return port_; }
  // Waits for the relay to end; "name:port" it was asked for, or why it failed.
  std::string Finish();

private:
  void Run();
  std::string Serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string outcome_;
};
