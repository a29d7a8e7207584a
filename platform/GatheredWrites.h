#pragma once
// Hands the stream under it large pieces of what is written in small ones:
// decoders and the writer's filter write a line's bytes at a time, and a
// system call per line cost more than the rest of the work. Flush() when
// done; what is still held after a failure is dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace pochta {

class GatheredWrites : public Stream {
public:
  explicit GatheredWrites(Stream& under) : under_(under) { held_.reserve(kPiece); }

  std::size_t Read(void* buffer, std::size_t count) override {
    Flush();
    return under_.Read(buffer, count);
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::string_view bytes(static_cast<const char*>(buffer), count);
    if (held_.size() + count > kPiece) {
      Flush();
      if (count >= kPiece) {
        under_.WriteString(bytes);
        return count;
      }
    }
    held_.append(bytes);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    Flush();
    return under_.Seek(offset, origin);
  }
  void SetSize(std::int64_t size) override {
    Flush();
    under_.SetSize(size);
  }
  void Flush() {
    if (held_.empty()) return;
    under_.WriteString(held_);
    held_.clear();
  }

private:
  static constexpr std::size_t kPiece = 64 * 1024;
  Stream& under_;
  std::string held_;
};

}  // namespace pochta
