// The transparency filter: which dots are doubled, writes in pieces giving
// the bytes of one whole write, runs passed on whole, and the connection's
// reader taking the text back.

#include "message/DotStuffingStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "net/IdTCPConnection.h"
#include "net/IdTCPStream.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/support/FakeTransport.h"

using pochta::DotStuffingStream;
using pochta::MemoryStream;
using pochta::StringList;

namespace {

// Each piece written on its own, in order.
std::string Stuff(const std::vector<std::string>& pieces, bool* atLineStart = nullptr) {
  MemoryStream out;
  DotStuffingStream filter(out);
  for (const std::string& piece : pieces) EXPECT_EQ(filter.Write(piece.data(), piece.size()), piece.size());
  if (atLineStart) *atLineStart = filter.AtLineStart();
  return out.Bytes();
}

// The rule one byte at a time, to hold the filter's runs against.
std::string StuffByteByByte(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (c == '.' && lineStart) out += '.';
    out += c;
    lineStart = c == '\r' || c == '\n';
  }
  return out;
}

std::string RandomText(std::mt19937& random, std::size_t most) {
  static constexpr char kAlphabet[] = {'\r', '\n', '.', 'a'};
  std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
  for (char& c : text) c = kAlphabet[std::uniform_int_distribution<int>(0, 3)(random)];
  return text;
}

// The text cut at random points, empty pieces included.
std::vector<std::string> RandomPieces(std::mt19937& random, const std::string& text) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size() || pieces.empty();) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 4)(random);
    pieces.push_back(text.substr(at, n));
    at += n;
  }
  return pieces;
}

struct PiecesCase {
  std::vector<std::string> pieces;
  std::string sent;
  bool atLineStart;
};

TEST(DotStuffingStream, DoublesEveryDotThatStartsALine) {
  const PiecesCase cases[] = {
      {{""}, "", true},
      {{"."}, "..", false},
      {{".\r\n"}, "..\r\n", true},
      {{"..\r\n"}, "...\r\n", true},
      {{"a.b.\r\n"}, "a.b.\r\n", true},
      {{"a\r\n.\r\n.b\r\n"}, "a\r\n..\r\n..b\r\n", true},
      {{"a\n.b"}, "a\n..b", false},   // bare LF
      {{"a\r.b"}, "a\r..b", false},   // bare CR
      {{"\r\r.\n\n."}, "\r\r..\n\n..", false},
      {{"a\r"}, "a\r", true},
      // A line break or a line start that falls between pieces.
      {{"a\r", "\n.b"}, "a\r\n..b", false},
      {{"a\r", ".b"}, "a\r..b", false},
      {{"a\n", "."}, "a\n..", false},
      {{"a", ".b"}, "a.b", false},
      {{".", ".", "."}, "....", false},
      {{"", ".x", ""}, "..x", false},
  };
  for (const PiecesCase& c : cases) {
    bool atLineStart = false;
    EXPECT_EQ(Stuff(c.pieces, &atLineStart), c.sent) << ::testing::PrintToString(c.pieces);
    EXPECT_EQ(atLineStart, c.atLineStart) << ::testing::PrintToString(c.pieces);
  }
}

TEST(DotStuffingStream, PiecesGiveTheBytesOfOneWholeWrite) {
  // Every split into two and three pieces of a few texts.
  for (const std::string text : {".a\r\n.\r\n..\r\n", "\r.\r\n.\n.\r\r..", ".\r\n\r\n.a.\n"}) {
    const std::string whole = Stuff({text});
    EXPECT_EQ(whole, StuffByteByByte(text));
    for (std::size_t i = 0; i <= text.size(); ++i)
      for (std::size_t j = i; j <= text.size(); ++j)
        EXPECT_EQ(Stuff({text.substr(0, i), text.substr(i, j - i), text.substr(j)}), whole)
            << ::testing::PrintToString(text) << " cut at " << i << " and " << j;
  }
  // Random texts of line breaks, dots and letters in random pieces.
  std::mt19937 random(2341);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomText(random, 40);
    const std::string whole = StuffByteByByte(text);
    ASSERT_EQ(Stuff({text}), whole) << ::testing::PrintToString(text);
    const std::vector<std::string> pieces = RandomPieces(random, text);
    ASSERT_EQ(Stuff(pieces), whole) << ::testing::PrintToString(pieces);
  }
}

// Records each call it is given and takes at most `limit` bytes of it.
class RecordingStream : public MemoryStream {
public:
  std::size_t Write(const void* buffer, std::size_t count) override {
    calls.emplace_back(static_cast<const char*>(buffer), count);
    return MemoryStream::Write(buffer, limit ? std::min(count, limit) : count);
  }
  std::vector<std::string> calls;
  std::size_t limit = 0;
};

TEST(DotStuffingStream, PassesRunsOnWholeAndSplitsOnlyAtAStuffedDot) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a line. with dots.\r\n";
  RecordingStream out;
  DotStuffingStream filter(out);
  filter.WriteString(text);
  EXPECT_EQ(out.calls, std::vector<std::string>{text});

  out.calls.clear();
  filter.WriteString(".a\r\nb\r\n.c\r\n");
  EXPECT_EQ(out.calls, (std::vector<std::string>{".", ".a\r\nb\r\n.", ".c\r\n"}));

  out.calls.clear();
  filter.WriteLine(". and .\n.");
  EXPECT_EQ(out.calls, (std::vector<std::string>{".", ". and .\n.", ".\r\n"}));
}

TEST(DotStuffingStream, ADestinationThatTakesLittleAtATimeGetsEverything) {
  RecordingStream out;
  out.limit = 3;
  DotStuffingStream filter(out);
  filter.WriteString(".abcdefg\r\n.\r\nxyz");
  EXPECT_EQ(out.Bytes(), "..abcdefg\r\n..\r\nxyz");
}

TEST(DotStuffingStream, WriteLineEndsEachLineAndStuffsInsideIt) {
  MemoryStream out;
  DotStuffingStream filter(out);
  for (const char* line : {".", "a", "..", "", ".a\n.b", "x\r.y"}) filter.WriteLine(line);
  EXPECT_EQ(out.Bytes(), "..\r\na\r\n...\r\n\r\n..a\n..b\r\nx\r..y\r\n");
  EXPECT_TRUE(filter.AtLineStart());
}

// Lines written through the filter onto a connection, as the message
// writer does, and read back by the connection's dot-terminated reader.
TEST(DotStuffingStream, TheConnectionReadsBackTheLinesWritten) {
  FakeTransport transport;
  transport.connected = true;
  TIdTCPConnection connection;
  connection.SetIOHandler(&transport);

  std::mt19937 random(2464);
  StringList lines;
  for (const char* line : {".", "..", "...", ".a", "a.", "", " .", ".\t."}) lines.Add(line);
  for (int i = 0; i < 300; ++i) {
    std::string line = RandomText(random, 6);
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    lines.Add(line);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";

  TIdTCPStream wire(connection);
  DotStuffingStream filter(wire);
  for (const std::string& piece : RandomPieces(random, text)) filter.WriteString(piece);
  ASSERT_TRUE(filter.AtLineStart());
  connection.WriteLine(".");
  EXPECT_EQ(transport.sent, StuffByteByByte(text) + ".\r\n");

  transport.Queue(transport.sent + "after\r\n");
  StringList read;
  EXPECT_EQ(connection.ReadDotTerminated(&read), lines.Count());
  EXPECT_EQ(read.Text(), lines.Text());
  EXPECT_EQ(connection.ReadLine(), "after");
}

}  // namespace
