/*
 * Implements the two byte queues. TIdSimpleBuffer erases taken bytes from the front of its
 * storage. TIdManagedBuffer advances consumed_ instead, hiding that prefix by offsetting Seek,
 * Size and SetSize. Both report every drop through FireBytesDropped. BeginAppend and EndAppend let
 * a receive write straight into the storage.
 */
#include "net/IdBuffer.h"

#include <algorithm>

#include "net/IdException.h"

using pochta::SeekOrigin;
using pochta::MemoryStream;

void TIdSimpleBuffer::CheckAvailable(std::size_t count) {
  if (count > Unread().size()) throw EIdNotEnoughDataInBuffer();
}

std::string TIdSimpleBuffer::TakeFront(std::size_t count) {
  CheckAvailable(count);
  std::string front(Unread().substr(0, count));
  DropFront(count);
  return front;
}

void TIdSimpleBuffer::DropFront(std::size_t count) {
  CheckAvailable(count);
  if (count == Bytes().size()) {
    Clear();
  } else {
    Bytes().erase(0, count);
    // After the erase, the position is moved to the end so that the next write appends.
    Seek(0, SeekOrigin::End);
  }
  FireBytesDropped(count);
}

void TIdSimpleBuffer::Clear() {
  Bytes().clear();  // keeps the block's capacity for the next bytes
  Seek(0, SeekOrigin::Begin);
}

void TIdSimpleBuffer::Append(const void* bytes, std::size_t count) {
  Seek(0, SeekOrigin::End);
  Write(bytes, count);
}

std::int64_t TIdManagedBuffer::Seek(std::int64_t offset, SeekOrigin origin) {
  const auto consumed = static_cast<std::int64_t>(consumed_);
  std::int64_t target = offset;
  if (origin == SeekOrigin::Begin) target += consumed;
  else if (origin == SeekOrigin::Current) target += MemoryStream::Seek(0, SeekOrigin::Current);
  else target += static_cast<std::int64_t>(Bytes().size());
  // Bytes already taken are out of reach.
  if (target < consumed) target = consumed;
  // Positions are relative to the first unread byte. With 10 bytes consumed, Seek(5, Begin) moves
  // the stream to 15 and returns 5.
  return MemoryStream::Seek(target, SeekOrigin::Begin) - consumed;
}

void TIdManagedBuffer::SetSize(std::int64_t size) {
  MemoryStream::SetSize(static_cast<std::int64_t>(consumed_) + (size < 0 ? 0 : size));
}

std::string TIdManagedBuffer::TakeFront(std::size_t count) {
  CheckAvailable(count);
  std::string front(UnreadStart(), count);
  DropFront(count);
  return front;
}

void TIdManagedBuffer::Clear() {
  consumed_ = 0;
  TIdSimpleBuffer::Clear();
}

void TIdManagedBuffer::Compact() {
  if (consumed_ == 0) return;
  // The position is taken relative to the unread start; once the prefix is erased and consumed_ is
  // 0, the same number is the absolute position of the same byte.
  const std::int64_t position = Seek(0, SeekOrigin::Current);
  Bytes().erase(0, consumed_);
  consumed_ = 0;
  MemoryStream::Seek(position, SeekOrigin::Begin);
}

char* TIdManagedBuffer::BeginAppend(std::size_t count) {
  // Moving a rest no longer than what was taken costs at most a copy of each
  // byte once; left until the threshold, nearly every byte would be moved.
  if (consumed_ > 0 && Bytes().size() - consumed_ <= consumed_) Compact();
  appendStart_ = Bytes().size();
  Bytes().resize(appendStart_ + count);
  return Bytes().data() + appendStart_;
}

void TIdManagedBuffer::EndAppend(std::size_t used) {
  // A `used` larger than the room made is clamped, so EndAppend only ever shrinks the storage back
  // to what was received.
  Bytes().resize(appendStart_ + std::min(used, Bytes().size() - appendStart_));
  MemoryStream::Seek(0, SeekOrigin::End);
}
