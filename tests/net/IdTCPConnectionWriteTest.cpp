// The output side: partial sends, progress, a peer that goes away, send
// failures, streams and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/IdStack.h"
#include "net/IdTCPConnection.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/net/ConnectionFixture.h"
#include "tests/support/TempDir.h"

using pochta::SeekOrigin;
using pochta::Stream;
using pochta::MemoryStream;
using pochta::StringList;

namespace {

TEST_F(ConnectionTest, PartialSendsAreRepeatedAndEachReportsProgress) {
  // Each send takes at most 3 bytes and the rest is sent again, so the calls offer 10, 7, 4 and 1
  // bytes. Inside the phase each send reports the running total.
  transport.sendLimit = 3;
  connection.BeginProgress(wmWrite, 10);
  connection.WriteText("0123456789");
  connection.EndProgress(wmWrite);
  EXPECT_EQ(transport.sent, "0123456789");
  EXPECT_EQ(transport.sendCalls, (std::vector<int>{10, 7, 4, 1}));
  EXPECT_EQ(writeProgress, (std::vector<std::int64_t>{3, 6, 9, 10}));

  connection.WriteText("abc");  // outside a phase: no progress
  EXPECT_EQ(writeProgress.size(), 4u);
}

TEST_F(ConnectionTest, LinesTextsAndListsOfLines) {
  // An empty line is just CRLF, while empty text and an empty list send nothing. Each listed line
  // goes out with its CRLF in one send, 8 bytes for "HELO x" and 6 for "QUIT".
  connection.WriteLine("");
  connection.WriteText("");
  connection.WriteLines(StringList{});
  connection.WriteLines(StringList{"HELO x", "QUIT"});
  EXPECT_EQ(transport.sent, "\r\nHELO x\r\nQUIT\r\n");
  EXPECT_EQ(transport.sendCalls, (std::vector<int>{2, 8, 6}));  // a line goes out in one send
}

TEST_F(ConnectionTest, WritingNeedsAnOpenTransport) {
  transport.connected = false;
  connection.WriteText("");  // nothing to send, nothing checked
  // A transport that is there but closed counts as a lost connection.
  EXPECT_THROW(connection.WriteText("x"), EIdConnClosedGracefully);
  connection.SetIOHandler(nullptr);
  EXPECT_THROW(connection.WriteLine("x"), EIdNotConnected);
}

TEST_F(ConnectionTest, WritingAfterThePeerClosedRaisesEvenWithInputQueued) {
  transport.Queue("unread\n");
  transport.QueueClose();
  // The second fill, without waiting, notices the close. Writing then raises even though an unread
  // line remains readable.
  connection.FillInputBuffer();
  connection.FillInputBuffer(false);
  EXPECT_THROW(connection.WriteLine("x"), EIdConnClosedGracefully);
  EXPECT_EQ(connection.ReadLine(), "unread");
}

TEST_F(ConnectionTest, ASendOfNothingDropsTheConnection) {
  // A send that returns 0 counts as the peer gone. The transport is closed, the disconnect
  // reported, and the write raises.
  transport.sendResults = {0};
  EXPECT_THROW(connection.WriteLine("x"), EIdConnClosedGracefully);
  EXPECT_FALSE(transport.connected);
  EXPECT_EQ(events, (std::vector<std::string>{"status Disconnected.", "disconnected"}));
}

TEST_F(ConnectionTest, ASendOfNothingWithInputQueuedFailsOnTheClosedTransport) {
  transport.Queue("queued\n");
  connection.FillInputBuffer();
  transport.sendResults = {0};
  // With input still buffered, the same zero send raises EIdClosedSocket instead, and the buffered
  // line stays readable.
  EXPECT_THROW(connection.WriteLine("x"), EIdClosedSocket);
  EXPECT_EQ(connection.ReadLine(), "queued");
}

TEST_F(ConnectionTest, AResetPeerDropsTheConnectionThenRaises) {
  // A reset peer closes the transport. The error carries the number 10054, and its message starts
  // with that number and a CRLF.
  transport.sendResults = {-1};
  transport.sendError = ECONNRESET;
  try {
    connection.WriteLine("x");
    FAIL() << "no failure";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorNumber(), 10054);
    EXPECT_EQ(std::string(e.what()).rfind("Socket Error # 10054\r\n", 0), 0u);
  }
  EXPECT_FALSE(transport.connected);
}

TEST_F(ConnectionTest, OtherSendFailuresKeepTheConnection) {
  // The first send takes "ab" and the second fails with ENOBUFS. That raises but keeps the
  // connection, and nothing is sent again.
  transport.sendResults = {2, -1};
  transport.sendError = ENOBUFS;
  EXPECT_THROW(connection.WriteText("abcd"), EIdSocketError);
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_EQ(transport.sent, "ab");  // what went out before the failure stays sent
}

// No socket service while it lives, so that anything asking for one fails.
struct NoSocketService {
  // Saves the current stack class and clears it. The destructor puts it back, so tests that follow
  // have a socket service again.
  NoSocketService() : saved(StackClass()) { SetStackClass(nullptr); }
  ~NoSocketService() { SetStackClass(saved); }
  TIdStackClass saved;
};

TEST(ConnectionWithoutService, OnlyAFailedTransferAsksForTheSocketService) {
  const NoSocketService noService;
  FakeTransport transport;
  TIdTCPConnection connection;
  ASSERT_EQ(StackInstance(), nullptr);
  transport.connected = true;
  connection.SetIOHandler(&transport);
  transport.Queue("line\n");
  // A successful read and write run with no stack instance at all. Only the failed send needs one,
  // and without it the raise is this "No socket service." error instead of a socket error.
  EXPECT_EQ(connection.ReadLine(), "line");
  connection.WriteLine("reply");
  EXPECT_EQ(transport.sent, "reply\r\n");

  transport.sendResults = {-1};
  transport.sendError = ENOBUFS;
  try {
    connection.WriteLine("x");
    FAIL() << "no failure";
  } catch (const EIdException& e) {
    EXPECT_STREQ(e.what(), "No socket service.");
  }
}

TEST_F(ConnectionTest, StreamsGoOutInSendBufferPieces) {
  connection.SetSendBufferSize(4);
  MemoryStream stream("0123456789");
  stream.SetPosition(7);
  std::vector<std::string> phases;
  connection.OnWorkBegin = [&](TIdComponent*, TWorkMode mode, std::int64_t max) {
    phases.push_back(std::to_string(mode) + " " + std::to_string(max));
  };
  // Passing true first sends the whole stream from its start despite position 7. The second true
  // adds a 4-byte big-endian length, 10 here. With a 4-byte send buffer that makes sends of 4,
  // then 4, 4 and 2.
  connection.WriteFromStream(stream, true, true);
  EXPECT_EQ(transport.sent, std::string("\0\0\0\x0a", 4) + "0123456789");
  EXPECT_EQ(transport.sendCalls, (std::vector<int>{4, 4, 4, 2}));
  // The phase is write mode, printed as 1, with a maximum of 10. The length prefix is sent before
  // it begins and is not counted.
  EXPECT_EQ(phases, (std::vector<std::string>{"1 10"}));
  EXPECT_EQ(writeProgress, (std::vector<std::int64_t>{4, 8, 10}));  // the prefix precedes the phase

  stream.SetPosition(8);
  transport.sent.clear();
  // With false, sending starts at the stream's position, so only "89" goes out.
  connection.WriteFromStream(stream, false);
  EXPECT_EQ(transport.sent, "89");
  // Asking for 11 bytes from a 10-byte stream raises EIdNoDataToRead.
  EXPECT_THROW(connection.WriteFromStream(stream, true, false, 11), EIdNoDataToRead);
}

// Zeros of a given size, made as they are read.
class Zeros : public Stream {
public:
  explicit Zeros(std::int64_t size) : size_(size) {}
  // Hands out zeros until the given size, so a stream past 2 GiB needs no memory. Write accepts
  // nothing.
  std::size_t Read(void* buffer, std::size_t count) override {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - at_));
    std::memset(buffer, 0, n);
    at_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    at_ = (origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? at_ : size_) + offset;
    return at_;
  }
  std::int64_t Size() override { return size_; }

private:
  std::int64_t size_;
  std::int64_t at_ = 0;
};

TEST_F(ConnectionTest, WriteProgressCountsPastTwoGibibytes) {
  // 2^31 + 5 bytes is past what a 32-bit signed count holds. The phase maximum and the last
  // progress count must both show the full size.
  constexpr std::int64_t size = (std::int64_t{1} << 31) + 5;
  std::uint64_t sent = 0;
  connection.SetSendBufferSize(1 << 20);
  std::int64_t max = 0;
  connection.OnWorkBegin = [&](TIdComponent*, TWorkMode, std::int64_t m) { max = m; };
  connection.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t count) {
    sent = static_cast<std::uint64_t>(count);
    // Clearing the sent bytes on each report keeps the fake transport from holding 2 GiB.
    transport.sent.clear();  // nothing needs the bytes themselves
  };
  Zeros zeros(size);
  connection.WriteFromStream(zeros);
  EXPECT_EQ(max, size);
  EXPECT_EQ(sent, static_cast<std::uint64_t>(size));
}

TEST_F(ConnectionTest, FilesAreSentWholeOrNamedWhenMissing) {
  TempDir dir;
  WriteWholeFile(dir.File("body.txt"), "file bytes");
  // Returns the byte count sent. A missing file raises EIdFileNotFound with the path in quotes.
  EXPECT_EQ(connection.WriteFromFile(dir.File("body.txt")), 10);
  EXPECT_EQ(transport.sent, "file bytes");
  try {
    connection.WriteFromFile(dir.File("none.txt"));
    FAIL() << "no failure";
  } catch (const EIdFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "File \"" + dir.File("none.txt") + "\" not found");
  }
}

}  // namespace
