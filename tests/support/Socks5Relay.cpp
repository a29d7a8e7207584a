#include "tests/support/Socks5Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace {
// False when nothing arrives within 5 s or poll fails.
bool Ready(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// Reads one byte per recv so nothing past `count` is taken from the socket; a short or silent
// client returns false.
bool ReadExactly(int fd, std::string& into, std::size_t count) {
  into.clear();
  char c;
  while (into.size() < count) {
    if (!Ready(fd) || recv(fd, &c, 1, 0) != 1) return false;
    into += c;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Turns small integers into raw bytes, e.g. {5, 0} gives 0x05 0x00.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}
}  // namespace

Socks5Relay::Socks5Relay() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel choose a free port, which getsockname then reads back.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener_);
    throw std::runtime_error("relay: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, after listener_ and port_ are set.
  thread_ = std::thread([this] { Run(); });
}

Socks5Relay::~Socks5Relay() {
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

std::string Socks5Relay::Finish() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void Socks5Relay::Run() {
  if (!Ready(listener_)) return void(outcome_ = "no client");
  const int client = accept(listener_, nullptr, nullptr);
  outcome_ = Serve(client);
  close(client);
}

std::string Socks5Relay::Serve(int client) {
  std::string bytes;
  // The offer must be version 5, one method, method 0 (no authentication).
  if (!ReadExactly(client, bytes, 3) || bytes != Bytes({5, 1, 0})) return "bad offer";
  WriteAll(client, Bytes({5, 0}));
  // Request header: version 5, command CONNECT (1), reserved 0, address type 3 (domain name); byte
  // 4 is the name's length.
  if (!ReadExactly(client, bytes, 5) || bytes.compare(0, 4, Bytes({5, 1, 0, 3})) != 0) return "bad request";
  std::string name;
  if (!ReadExactly(client, name, static_cast<unsigned char>(bytes[4])) || !ReadExactly(client, bytes, 2))
    return "short request";
  // The port is in network order: the bytes 0x00 0x6E give 0 * 256 + 110 = 110.
  const int port = static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
  const int target = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(target);
    return "cannot reach the target";
  }
  WriteAll(client, Bytes({5, 0, 0, 1, 127, 0, 0, 1}) + bytes);
  pollfd both[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  char buffer[4096];
  // The relay ends when neither side sends for 5 s, or when a recv returns 0 or an error, or a
  // send falls short.
  while (poll(both, 2, 5000) > 0) {
    bool closed = false;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a recv, which then returns n <= 0 and ends the loop.
      if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = recv(both[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || send(both[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) closed = true;
    }
    if (closed) break;
  }
  close(target);
  // E.g. "mail.example:110"; the name is reported only, never resolved.
  return name + ":" + std::to_string(port);
}
