// The input side: lines, limits, exact counts, dot-terminated runs, a peer
// that closes, time-outs and receive failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/IdBuffer.h"
#include "net/IdException.h"
#include "net/IdTCPConnection.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/net/ConnectionFixture.h"

using pochta::MemoryStream;
using pochta::StringList;

namespace {

TEST_F(ConnectionTest, LinesEndAtLfWithOrWithoutCr) {
  // All three lines come from one receive, so only one wait is made.
  transport.Queue("abc\r\ndef\nx\ry\r\n");
  EXPECT_EQ(connection.ReadLine(), "abc");
  EXPECT_EQ(connection.ReadLine(), "def");
  EXPECT_EQ(connection.ReadLine(), "x\ry");  // a CR inside the line is kept
  EXPECT_EQ(transport.waitCalls, 1);
}

TEST_F(ConnectionTest, ReadLineIntoReplacesWhatTheStringHeld) {
  transport.Queue("a much longer first line\r\nb\n");
  std::string line = "left over";
  // Each call replaces the whole string, so the shorter second line keeps nothing of the first.
  connection.ReadLineInto(line);
  EXPECT_EQ(line, "a much longer first line");
  connection.ReadLineInto(line);
  EXPECT_EQ(line, "b");
  connection.ReadLineInto(line, "\n", 10);  // nothing more comes: the wait runs out
  EXPECT_EQ(line, "");
  EXPECT_TRUE(connection.LastLineTimedOut());
}

TEST_F(ConnectionTest, LinesAndTerminatorsSplitAcrossReceives) {
  // The CRLF of "hello" is split between two receives, and so is the "||" after "world".
  for (const char* chunk : {"he", "llo\r", "\nwor", "ld|", "|", "rest||"}) transport.Queue(chunk);
  EXPECT_EQ(connection.ReadLine(), "hello");
  EXPECT_EQ(connection.ReadLine("||"), "world");  // the two-byte terminator arrived in two receives
  EXPECT_EQ(connection.ReadLine("||"), "rest");
}

// One parameter case: the bytes queued, and whether ReadLine must raise the max-line-length error.
struct LengthCase {
  const char* name;
  std::string bytes;
  bool raises;
};

// Lets gtest print the case by its name instead of its bytes.
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class MaxLineLength : public ConnectionTest, public ::testing::WithParamInterface<LengthCase> {};

// The default limit is 16384 bytes before the LF. 16384 'a's plus LF fit, while a CR before the LF
// makes 16385 and raises. Either way the raise leaves every byte queued.
TEST_P(MaxLineLength, CountsTheBytesBeforeTheLf) {
  const LengthCase& c = GetParam();
  transport.Queue(c.bytes);
  if (c.raises) {
    try {
      connection.ReadLine();
      FAIL() << "no failure";
    } catch (const EIdReadLnMaxLineLengthExceeded& e) {
      EXPECT_STREQ(e.what(), "Max line length exceeded.");
    }
    EXPECT_EQ(connection.PendingInput().Size(), static_cast<std::int64_t>(c.bytes.size()));  // stays queued
  } else {
    EXPECT_EQ(connection.ReadLine(), std::string(16384, 'a'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Default, MaxLineLength,
    ::testing::Values(LengthCase{"FullLineWithLf", std::string(16384, 'a') + "\n", false},
                      LengthCase{"FullLineWithCrLf", std::string(16384, 'a') + "\r\n", true},
                      // No terminator and nothing more to come: it must raise, not wait.
                      LengthCase{"OneByteTooManyUnterminated", std::string(16385, 'a'), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConnectionTest, SplitModeCutsLongLinesAtTheMaximum) {
  // In split mode, a line longer than the maximum is returned in pieces instead of raising.
  connection.SetMaxLineAction(maSplit);
  transport.Queue(std::string(10, 'a') + std::string(10, 'b') + "ccccc\r\nnext\n");
  std::vector<std::pair<std::string, bool>> got;
  for (int i = 0; i < 4; ++i) {
    // The arguments are the terminator, a wait of -1 and a maximum of 10. The 25 bytes before the
    // CRLF give pieces of 10, 10 and 5, and only pieces cut by the limit are flagged as split.
    std::string line = connection.ReadLine("\n", -1, 10);
    got.emplace_back(line, connection.LastLineSplit());
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"aaaaaaaaaa", true}, {"bbbbbbbbbb", true}, {"ccccc", false}, {"next", false}}));
}

TEST_F(ConnectionTest, PeerClosingMidLineIsNoticedOnceThenRaises) {
  transport.Queue("abc");
  transport.QueueClose();
  // The peer closes after "abc", so the line can never complete. The read returns an empty line
  // flagged as timed out, closes the transport and reports the disconnect.
  EXPECT_EQ(connection.ReadLine(), "");
  EXPECT_TRUE(connection.LastLineTimedOut());
  EXPECT_TRUE(connection.ClosedByPeer());
  EXPECT_FALSE(transport.connected);
  EXPECT_EQ(events, (std::vector<std::string>{"status Disconnected.", "disconnected"}));
  // A second read raises instead of returning. The event list stays at two because the close is
  // not reported again.
  EXPECT_THROW(connection.ReadLine(), EIdConnClosedGracefully);
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(events.size(), 2u);  // told once only
}

TEST_F(ConnectionTest, QueuedLinesStayReadableAfterThePeerClosed) {
  transport.Queue("one\ntwo\n");
  transport.QueueClose();
  EXPECT_EQ(connection.ReadLine(), "one");
  // With nothing left to receive, FillInputBuffer(false) returns 0 and marks the connection
  // closed, yet "two" is still in the buffer and readable.
  EXPECT_EQ(connection.FillInputBuffer(false), 0);  // notices the close
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(connection.ReadLine(), "two");
  EXPECT_THROW(connection.ReadLine(), EIdConnClosedGracefully);
}

TEST_F(ConnectionTest, ReadTimeoutIsPassedOnAndRaisesWithBytesKept) {
  connection.SetReadTimeout(3000);
  transport.Queue("partial");
  try {
    connection.ReadLine();
    FAIL() << "no time-out";
  } catch (const EIdReadTimeout& e) {
    EXPECT_STREQ(e.what(), "Read Timeout");
  }
  // Each wait gets the 3000 ms timeout. The first wait brings "partial", the second finds nothing
  // and raises, and the kept bytes later join " line" into one line.
  EXPECT_EQ(transport.waits, (std::vector<int>{3000, 3000}));
  transport.Queue(" line\n");
  EXPECT_EQ(connection.ReadLine(), "partial line");

  connection.SetReadTimeout(0);  // no limit
  transport.Queue("x\n");
  connection.ReadLine();
  // A read timeout of 0 reaches the transport as a wait of -2.
  EXPECT_EQ(transport.waits.back(), -2);
}

TEST_F(ConnectionTest, AnExplicitWaitThatRunsOutIsATimeOut) {
  transport.Queue("par");
  // Unlike the read timeout, an explicit wait that runs out returns an empty line flagged as timed
  // out, keeps the connection and leaves the three bytes pending.
  EXPECT_EQ(connection.ReadLine("\n", 50), "");
  EXPECT_TRUE(connection.LastLineTimedOut());
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_EQ(connection.PendingInput().Size(), 3);
  EXPECT_EQ(transport.waits.back(), 50);
}

TEST_F(ConnectionTest, ReadLineNotEmptySkipsBlankLines) {
  transport.Queue("\r\n   \t\n \t hello \r\n");
  // Lines of only spaces and tabs count as blank and are skipped, and the line returned is
  // trimmed. The argument is the number of lines it may try.
  EXPECT_EQ(connection.ReadLineNotEmpty(2147483647), "hello");
  transport.Queue("\n\nlate\n");
  // With two tries, both blank lines use them up, so "" comes back and "late" stays for the next
  // read.
  EXPECT_EQ(connection.ReadLineNotEmpty(2), "");  // gives up after two attempts
  EXPECT_EQ(connection.ReadLine(), "late");
}

TEST_F(ConnectionTest, ReadExactGathersAcrossReceives) {
  for (const char* chunk : {"ab", "cde", "fg"}) transport.Queue(chunk);
  char five[5];
  // ReadExact keeps receiving until all five bytes are in. "fg" was received along with them, and
  // the "f" stays buffered for the next read.
  connection.ReadExact(five, 5);
  EXPECT_EQ(std::string(five, 5), "abcde");
  EXPECT_EQ(connection.ReadLine("g"), "f");

  const int waits = transport.waitCalls;
  connection.ReadExact(five, 0);  // nothing to read, no wait
  EXPECT_EQ(transport.waitCalls, waits);

  transport.Queue("xy");
  transport.QueueClose();
  // Two bytes arrive, but the close comes before five, so ReadExact raises instead of returning a
  // short count.
  EXPECT_THROW(connection.ReadExact(five, 5), EIdConnClosedGracefully);
}

TEST_F(ConnectionTest, DotTerminatedRunsUndoubleLeadingDots) {
  transport.Queue("a\r\n..b\r\n..\r\n.\r\nafter\r\n");
  StringList lines;
  // Leading ".." loses one dot, so ".." alone becomes ".". The lone "." ends the run without being
  // counted, and the line after it stays unread.
  EXPECT_EQ(connection.ReadDotTerminated(&lines), 3);
  EXPECT_EQ(lines, (StringList{"a", ".b", "."}));
  EXPECT_EQ(connection.ReadLine(), "after");

  transport.Queue("x\n..y\n.\n");
  MemoryStream stream;
  // Written to a stream, the lines end in CRLF even though they arrived with LF only.
  EXPECT_EQ(connection.ReadDotTerminated(&stream), 2);
  EXPECT_EQ(stream.Bytes(), "x\r\n.y\r\n");

  transport.Queue("..kept\nEND\n");
  // With "END" as the end line and false, leading dots are kept. A null target counts the lines
  // without storing them.
  EXPECT_EQ(connection.ReadDotTerminated(nullptr, "END", false), 1);
}

TEST_F(ConnectionTest, ReadProgressCountsBytesTakenNotReceived) {
  transport.Queue("12345\r\n.\r\nleft over");
  int ended = 0;
  connection.OnWorkEnd = [&](TIdComponent*, TWorkMode) { ++ended; };
  connection.ReadDotTerminated(nullptr);
  // Progress counts bytes taken from the buffer, not bytes received. "12345\r\n" is 7 and ".\r\n"
  // makes 10, while "left over" was received but not counted.
  EXPECT_EQ(readProgress, (std::vector<std::int64_t>{7, 10}));
  EXPECT_EQ(ended, 1);

  transport.QueueClose();
  EXPECT_THROW(connection.ReadDotTerminated(nullptr), EIdConnClosedGracefully);
  // OnWorkEnd fires on failure too, and the read level is back to 0 afterwards.
  EXPECT_EQ(ended, 2);  // the phase ends on failure too
  EXPECT_EQ(connection.Progress(wmRead).Level, 0);
}

// Lines of 16 KiB up to a total, then the end line, made as they are received.
class LongBody : public FakeTransport {
public:
  static constexpr std::size_t kLine = 16384;
  explicit LongBody(std::int64_t lines) : left_(lines * static_cast<std::int64_t>(kLine)) {
    // The pattern is 64 lines of 16382 'x' plus CRLF, 16384 bytes each, which makes exactly 1 MiB.
    // The test's 1 MiB receive buffer can take it whole.
    for (int i = 0; i < 64; ++i) pattern_ += std::string(kLine - 2, 'x') + "\r\n";
    connected = true;
  }
  bool WaitReadable(int) override { return true; }
  // Each receive hands over as many whole lines as fit in the count, the pattern and what is left.
  // Once nothing is left it sends ".\r\n" a single time and sets the remainder to -1.
  int ReceiveInto(void* buffer, int count) override {
    if (left_ == 0) {
      std::memcpy(buffer, ".\r\n", 3);
      left_ = -1;
      return 3;
    }
    // Whole lines only: every receive starts at the pattern's first line.
    std::size_t n = std::min({static_cast<std::size_t>(count), pattern_.size(), static_cast<std::size_t>(left_)});
    n -= n % kLine;
    std::memcpy(buffer, pattern_.data(), n);
    left_ -= static_cast<std::int64_t>(n);
    return static_cast<int>(n);
  }

private:
  std::string pattern_;
  std::int64_t left_;
};

TEST(LongRead, DotTerminatedCountsPastTwoGibibytes) {
  // 2^31 / 16384 = 131072, so 131073 lines make 2^31 + 16384 bytes, past what a 32-bit signed
  // count holds. The final progress adds the 3 bytes of the end line.
  const std::int64_t lines = ((std::int64_t{1} << 31) / LongBody::kLine) + 1;
  LongBody body(lines);
  TIdTCPConnection connection;
  connection.SetIOHandler(&body);
  connection.SetRecvBufferSize(1 << 20);
  std::int64_t progress = 0;
  connection.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t count) { progress = count; };
  EXPECT_EQ(connection.ReadDotTerminated(nullptr), lines);
  EXPECT_EQ(progress, lines * static_cast<std::int64_t>(LongBody::kLine) + 3);
}

TEST_F(ConnectionTest, AsciiFilterClearsTheTopBit) {
  connection.SetASCIIFilter(true);
  // Clearing the top bit turns 0xC1 into 0x41 and 0xE2 into 0x62, which gives "Abc".
  transport.Queue("\xC1\xE2\x63\n");
  EXPECT_EQ(connection.ReadLine(), "Abc");
}

TEST_F(ConnectionTest, NoTransportMeansNotConnected) {
  connection.SetIOHandler(nullptr);
  EXPECT_FALSE(connection.IsConnected());
  // Without a transport a read raises, but FillInputBuffer(false) just returns 0.
  EXPECT_THROW(connection.ReadLine(), EIdNotConnected);
  EXPECT_EQ(connection.FillInputBuffer(false), 0);
}

TEST_F(ConnectionTest, ReceiveAbortWithNothingQueuedRaisesTheSocketError) {
  // An aborted receive with nothing buffered closes the transport and raises, the errno showing up
  // as error number 10053.
  transport.QueueFailure(ECONNABORTED);
  try {
    connection.ReadLine();
    FAIL() << "no failure";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorNumber(), 10053);
  }
  EXPECT_FALSE(transport.connected);
}

TEST_F(ConnectionTest, ReceiveAbortWithBytesQueuedLeavesThemReadable) {
  // When bytes are buffered, the abort acts like a peer close. "first" is read, the partial
  // "second" yields an empty timed-out line, and its six bytes stay pending.
  transport.Queue("first\nsecond");
  transport.QueueFailure(ECONNABORTED);
  EXPECT_EQ(connection.ReadLine(), "first");
  EXPECT_EQ(connection.ReadLine(), "");
  EXPECT_TRUE(connection.LastLineTimedOut());
  EXPECT_FALSE(transport.connected);
  EXPECT_EQ(connection.PendingInput().Size(), 6);
}

TEST_F(ConnectionTest, OtherReceiveFailuresRaiseAndKeepTheConnection) {
  // Other receive errors raise but leave the connection open.
  transport.QueueFailure(EINVAL);
  EXPECT_THROW(connection.ReadLine(), EIdSocketError);
  EXPECT_TRUE(connection.IsConnected());
}

TEST_F(ConnectionTest, ResetInputStateForgetsEverything) {
  transport.Queue("old\n");
  connection.FillInputBuffer();
  // Drops the buffered bytes and the closed-by-peer flag together.
  connection.ResetInputState();
  EXPECT_EQ(connection.PendingInput().Size(), 0);
  EXPECT_FALSE(connection.ClosedByPeer());
}

}  // namespace
