#pragma once
// An in-memory transport with exact control over what arrives in which
// chunk, how many bytes each send takes, and when the peer closes.

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/IdIOHandler.h"

class FakeTransport : public TIdIOHandler {
public:
  struct Receive {
    std::string bytes;  // empty: the peer has closed
    int error = 0;      // non-zero: the receive fails with this errno
  };

  ~FakeTransport() override { CloseTransport(); }

  // Scripted receives, one chunk per call.
  void Queue(std::string bytes) { receives.push_back({std::move(bytes), 0}); }
  void QueueClose() { receives.push_back({std::string(), 0}); }
  void QueueFailure(int error) { receives.push_back({std::string(), error}); }

  std::deque<Receive> receives;
  std::string sent;                 // every byte taken by SendFrom
  std::vector<int> sendCalls;       // bytes offered per call
  int sendLimit = 0;                // most bytes per send, 0 for no limit
  std::deque<int> sendResults;      // forced results: 0 closed, -1 with sendError
  int sendError = 0;
  bool connected = false;
  int closeCount = 0;
  int waitCalls = 0;
  std::vector<int> waits;

  void OpenTransport() override {}
  void ConnectToHost(const std::string&, int, const std::string&, int, int, int, int) override {
    connected = true;
  }
  void CloseTransport() override {
    if (connected) ++closeCount;
    connected = false;
  }
  bool TransportConnected() override { return connected; }
  // Nothing scripted means nothing arrives in time.
  bool WaitReadable(int milliseconds) override {
    ++waitCalls;
    waits.push_back(milliseconds);
    if (!connected) throw EIdConnClosedGracefully();
    return !receives.empty();
  }
  int ReceiveInto(void* buffer, int count) override {
    if (!connected) throw EIdClosedSocket();
    if (receives.empty()) return 0;
    Receive& next = receives.front();
    if (next.error != 0) {
      errno = next.error;
      receives.pop_front();
      return -1;
    }
    if (next.bytes.empty()) return 0;  // a close stays in force
    const std::size_t n = std::min(next.bytes.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, next.bytes.data(), n);
    next.bytes.erase(0, n);
    if (next.bytes.empty()) receives.pop_front();
    return static_cast<int>(n);
  }
  int SendFrom(const void* buffer, int count) override {
    if (!connected) throw EIdClosedSocket();
    sendCalls.push_back(count);
    if (!sendResults.empty()) {
      const int forced = sendResults.front();
      sendResults.pop_front();
      if (forced < 0) errno = sendError;
      if (forced <= 0) return forced;
      count = std::min(count, forced);
    }
    if (sendLimit > 0) count = std::min(count, sendLimit);
    sent.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return count;
  }
};
