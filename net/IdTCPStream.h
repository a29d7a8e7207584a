#pragma once
// A stream whose reads and writes go straight to one connection, so that
// code written for streams can work on the connection itself. The stream
// refers to the connection; it does not own it.

#include "platform/Stream.h"

class TIdTCPConnection;

class TIdTCPStream : public pochta::Stream {
public:
  explicit TIdTCPStream(TIdTCPConnection& connection) : connection_(connection) {}

  TIdTCPConnection& Connection() const { return connection_; }

  // Reads exactly count bytes, waiting as the connection does.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // The stream has neither a position nor a size.
  std::int64_t Seek(std::int64_t, pochta::SeekOrigin) override { return -1; }
  std::int64_t Size() override { return -1; }

private:
  TIdTCPConnection& connection_;
};
