#pragma once
// Adapts one connection to the Stream interface, so stream-based code can read
// from and write to it directly. The stream refers to the connection; it does
// not own it.

#include "platform/Stream.h"

class TIdTCPConnection;

class TIdTCPStream : public pochta::Stream {
public:
  explicit TIdTCPStream(TIdTCPConnection& connection) : connection_(connection) {}

  TIdTCPConnection& Connection() const { return connection_; }

  // Reads exactly count bytes, waiting as the connection does.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Not seekable and of unknown length: both report -1.
  std::int64_t Seek(std::int64_t, pochta::SeekOrigin) override { return -1; }
  std::int64_t Size() override { return -1; }

private:
  TIdTCPConnection& connection_;
};
