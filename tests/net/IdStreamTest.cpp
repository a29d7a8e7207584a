// Lines from any stream, and the stream over a connection.

#include "net/IdStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/IdTCPStream.h"
#include "platform/Stream.h"
#include "tests/net/ConnectionFixture.h"

using pochta::SeekOrigin;
using pochta::Stream;
using pochta::MemoryStream;

namespace {

// Collects every line up to the stream's size, so it needs a stream that reports a real size.
// Passing false means a read at the very end gives an empty string instead of raising.
std::vector<std::string> AllLines(Stream& stream, int maxLength) {
  std::vector<std::string> lines;
  while (stream.Position() < stream.Size()) lines.push_back(ReadStreamLine(stream, maxLength, false));
  return lines;
}

TEST(ReadStreamLine, EndsLinesAtCrLfOrEither) {
  MemoryStream stream("a\r\nb\rc");
  // A lone CR ends a line just as CRLF does, and the last line "c" has no terminator at all but is
  // still returned.
  EXPECT_EQ(AllLines(stream, -1), (std::vector<std::string>{"a", "b", "c"}));
  // At the end of the stream the false flag gives an empty line, while true raises EIdEndOfStream
  // naming the stream and its position, 6, the byte count.
  EXPECT_EQ(ReadStreamLine(stream, -1, false), "");
  try {
    ReadStreamLine(stream, -1, true);
    FAIL() << "no failure";
  } catch (const EIdEndOfStream& e) {
    EXPECT_STREQ(e.what(), "End of stream: MemoryStream at 6");
  }
}

TEST(ReadStreamLine, ACrLfSplitAcrossBlocksGivesAnEmptyLine) {
  // The CR is the 2048th byte and the LF the next one. When the pair falls in different blocks,
  // the CR ends the first line alone and the LF then ends an empty one.
  MemoryStream stream(std::string(2047, 'x') + "\r\nnext");
  EXPECT_EQ(AllLines(stream, -1), (std::vector<std::string>{std::string(2047, 'x'), "", "next"}));
}

TEST(ReadStreamLine, LongLinesAreCutAtTheMaximum) {
  MemoryStream stream("abcdef\n");
  // With a maximum of 3, "abcdef" is cut into "abc" and "def". The LF then ends "def" and adds no
  // empty line. 0, like -1, sets no limit.
  EXPECT_EQ(AllLines(stream, 3), (std::vector<std::string>{"abc", "def"}));
  MemoryStream unlimited("abcdef\n");
  EXPECT_EQ(AllLines(unlimited, 0), (std::vector<std::string>{"abcdef"}));
  MemoryStream longer(std::string(5000, 'y') + "\nz");
  EXPECT_EQ(AllLines(longer, 4100), (std::vector<std::string>{std::string(4100, 'y'), std::string(900, 'y'), "z"}));
}

TEST(WriteStreamLine, AddsCrLf) {
  MemoryStream stream;
  // Empty text writes nothing, and an empty line writes just the CRLF.
  WriteStreamText(stream, "");
  WriteStreamLine(stream, "");
  WriteStreamLine(stream, "x");
  EXPECT_EQ(stream.Bytes(), "\r\nx\r\n");
}

TEST_F(ConnectionTest, AConnectionStreamReadsAndWritesTheConnection) {
  TIdTCPStream stream(connection);
  // The two receives are joined, so ReadString(4) takes "ab" and then "cd" from the second chunk.
  transport.Queue("ab");
  transport.Queue("cdline\r\nrest\n");
  EXPECT_EQ(stream.ReadString(4), "abcd");
  EXPECT_EQ(ReadStreamLine(stream), "line");  // the connection's own line reader
  EXPECT_EQ(connection.ReadLine(), "rest");
  WriteStreamLine(stream, "out");
  EXPECT_EQ(transport.sent, "out\r\n");
  // A stream over a connection cannot seek or report a size; every such call answers -1.
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), -1);
  EXPECT_EQ(stream.Seek(5, SeekOrigin::End), -1);
  EXPECT_EQ(stream.Size(), -1);
}

}  // namespace
