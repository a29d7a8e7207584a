/*
 * Tests two buffers. TIdSimpleBuffer hands out bytes from its front and reports each drop to a
 * callback. TIdManagedBuffer only marks taken bytes and moves the rest in three cases: once 32768
 * bytes are taken, when it is drained, or when an append finds the unread part smaller than the
 * taken part. Its positions, seeks and reads count from the first unread byte.
 */
#include "net/IdBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/IdException.h"

using pochta::SeekOrigin;

namespace {

TEST(SimpleBuffer, TakesFromTheFrontAndReportsDrops) {
  std::vector<std::size_t> dropped;
  TIdSimpleBuffer buffer([&](TIdSimpleBuffer&, std::size_t count) { dropped.push_back(count); });
  buffer.Append("hello world");
  EXPECT_EQ(buffer.TakeFront(6), "hello ");
  EXPECT_EQ(buffer.Bytes(), "world");
  buffer.Append("!");  // appends at the end whatever the position
  EXPECT_EQ(buffer.TakeFront(6), "world!");
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_THROW(buffer.TakeFront(1), EIdNotEnoughDataInBuffer);
  // One callback per successful TakeFront, with its count; the failing one-byte take adds none.
  EXPECT_EQ(dropped, (std::vector<std::size_t>{6, 6}));
}

TEST(ManagedBuffer, MovesAMarkAndCompactsAtTheThreshold) {
  TIdManagedBuffer buffer;
  buffer.Append(std::string(40000, 'x') + "tail");
  const char* block = buffer.Bytes().data();

  buffer.DropFront(32767);
  EXPECT_EQ(buffer.ConsumedCount(), 32767);
  EXPECT_EQ(buffer.UnreadStart(), block + 32767);  // nothing moved
  EXPECT_EQ(buffer.Size(), 40004 - 32767);

  // 32767 + 1 = 32768 taken bytes trigger compaction, leaving 40004 − 32768 = 7236 bytes at offset
  // zero.
  buffer.DropFront(1);  // reaches 32768
  EXPECT_EQ(buffer.ConsumedCount(), 0);
  EXPECT_EQ(buffer.Bytes().size(), 40004u - 32768u);
  EXPECT_EQ(buffer.Unread().substr(buffer.Unread().size() - 4), "tail");

  buffer.DropFront(static_cast<std::size_t>(buffer.Size()));  // everything taken: cleared
  EXPECT_EQ(buffer.Bytes().size(), 0u);
  EXPECT_THROW(buffer.DropFront(1), EIdNotEnoughDataInBuffer);
}

TEST(ManagedBuffer, AReceiveFirstMovesASmallRestToTheFront) {
  TIdManagedBuffer buffer;
  buffer.Append("0123456789abc");
  buffer.DropFront(10);
  std::memcpy(buffer.BeginAppend(8), "defghijk", 8);
  // Only 3 of the 8 reserved bytes are kept; the 3 unread bytes "abc" were fewer than the 10
  // taken, so they were moved to the front.
  buffer.EndAppend(3);
  EXPECT_EQ(buffer.ConsumedCount(), 0);
  EXPECT_EQ(buffer.Bytes(), "abcdef");

  buffer.DropFront(1);  // more unread than taken: left where it is
  buffer.BeginAppend(4);
  buffer.EndAppend(0);
  EXPECT_EQ(buffer.ConsumedCount(), 1);
  EXPECT_EQ(buffer.Unread(), "bcdef");
}

TEST(ManagedBuffer, PositionsCountFromTheFirstUnreadByte) {
  TIdManagedBuffer buffer;
  buffer.Append("0123456789");
  buffer.DropFront(4);
  EXPECT_EQ(buffer.Seek(0, SeekOrigin::End), 6);
  EXPECT_EQ(buffer.Seek(2, SeekOrigin::Begin), 2);
  char two[2];
  ASSERT_EQ(buffer.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "67");
  EXPECT_EQ(buffer.Seek(-10, SeekOrigin::Current), 0);  // taken bytes stay out of reach
  buffer.Append("ab");
  // TakeFront starts at the first unread byte, not at the read position, so all 6 unread bytes
  // plus "ab" come back.
  EXPECT_EQ(buffer.TakeFront(8), "456789ab");
  buffer.Append("zz");
  buffer.Clear();
  EXPECT_EQ(buffer.ConsumedCount(), 0);
  EXPECT_EQ(buffer.Size(), 0);
}

}  // namespace
