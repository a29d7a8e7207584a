#pragma once
// The byte queues of a connection: TIdSimpleBuffer moves the rest of its
// block whenever bytes are taken off the front; TIdManagedBuffer only moves
// a mark and compacts now and then, which is what keeps line reading cheap.

#include <functional>
#include <string>
#include <string_view>

#include "net/IdEvents.h"
#include "net/IdException.h"
#include "platform/Stream.h"

class TIdSimpleBuffer : public pochta::MemoryStream {
public:
  // Told after bytes were taken off the front (the connection counts read progress with it).
  using BytesDroppedEvent = std::function<void(TIdSimpleBuffer& buffer, std::size_t count)>;

  explicit TIdSimpleBuffer(BytesDroppedEvent onBytesDropped = nullptr) : OnBytesDropped(std::move(onBytesDropped)) {}

  BytesDroppedEvent OnBytesDropped;

  // The first count unread bytes, taken off; EIdNotEnoughDataInBuffer when fewer are queued.
  virtual std::string TakeFront(std::size_t count);
  virtual void DropFront(std::size_t count);
  virtual void Clear();

  // The unread bytes, valid until the buffer next changes.
  virtual std::string_view Unread() { return Bytes(); }
  // Seeks to the end first: appending never overwrites queued bytes.
  void Append(const void* bytes, std::size_t count);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

protected:
  void CheckAvailable(std::size_t count);
  // Inline: a connection reaches it once per line.
  void FireBytesDropped(std::size_t count) { pochta::Fire(OnBytesDropped, *this, count); }
};

class TIdManagedBuffer : public TIdSimpleBuffer {
public:
  static constexpr int CompactThreshold = 32768;

  using TIdSimpleBuffer::TIdSimpleBuffer;

  std::size_t ConsumedCount() const { return consumed_; }
  const char* UnreadStart() const { return Bytes().data() + consumed_; }

  // Size and position count from UnreadStart.
  std::int64_t Seek(std::int64_t offset, pochta::SeekOrigin origin) override;
  // final: the connection's hot paths call these without a virtual dispatch.
  std::int64_t Size() final { return static_cast<std::int64_t>(Bytes().size() - consumed_); }
  void SetSize(std::int64_t size) override;

  std::string TakeFront(std::size_t count) final;
  // Inline: a connection drops every line it reads.
  void DropFront(std::size_t count) final {
    const std::size_t unread = Bytes().size() - consumed_;
    if (count > unread) throw EIdNotEnoughDataInBuffer();
    if (count == unread) {
      Clear();
    } else {
      consumed_ += count;
      if (consumed_ >= CompactThreshold) Compact();
    }
    FireBytesDropped(count);
  }
  void Clear() final;
  std::string_view Unread() final { return {UnreadStart(), Bytes().size() - consumed_}; }

  // Drops the consumed prefix so that what is still unread begins the storage.
  void Compact();

  // A receive straight into the buffer, sparing a copy: BeginAppend makes
  // room for count bytes at the end, EndAppend keeps the first used of them.
  // Every BeginAppend must be followed by its EndAppend.
  char* BeginAppend(std::size_t count);
  void EndAppend(std::size_t used);

private:
  std::size_t consumed_ = 0;
  std::size_t appendStart_ = 0;
};
