// Replies: parsing, multi-line replies read to their end, code checks and
// the texts of refused replies.

#include "net/IdRFCReply.h"

#include <gtest/gtest.h>

#include <string>

#include "net/IdException.h"
#include "net/IdTCPConnection.h"
#include "tests/net/ConnectionFixture.h"

using pochta::StringList;

namespace {

// One parsing case: the raw bytes received and the code and lines expected from them.
struct ReplyCase {
  const char* received;
  const char* textCode;
  int numericCode;
  StringList text;
};

// Lets gtest show the received text when a parameterised case fails.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.received; }

class ReplyParsing : public ConnectionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyParsing, CodeAndTextLines) {
  const ReplyCase& c = GetParam();
  // "NEXT" follows each reply so the last check can show that reading the reply took exactly its
  // lines.
  transport.Queue(std::string(c.received) + "NEXT\r\n");
  connection.ReadRawReply();
  const TIdRFCReply& reply = connection.LastReply();
  EXPECT_EQ(reply.TextCode(), c.textCode);
  EXPECT_EQ(reply.NumericCode(), c.numericCode);
  EXPECT_EQ(reply.Text(), c.text);
  EXPECT_EQ(connection.ReadLine(), "NEXT");  // nothing of the reply is left behind
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyParsing,
    ::testing::Values(ReplyCase{"250-first\r\n250 last\r\n", "250", 250, {"first", "last"}},
                      ReplyCase{"+OK 2 320\r\n", "+OK", 0, {"2 320"}},
                      ReplyCase{"-ERR no such message\r\n", "-ERR", 0, {" no such message"}},
                      ReplyCase{"354\r\n", "354", 354, {""}},
                      // Blank lines before and inside, and a later line with the
                      // code and a hyphen, never end a reply early.
                      ReplyCase{"\r\n  \r\n250-a\r\n\r\n250-b\r\n \t\r\n250-c\r\n250 d\r\n", "250", 250,
                                {"a", "b", "c", "d"}},
                      ReplyCase{"220-x\r\n220\r\n", "220", 220, {"x", ""}},  // a bare code ends it
                      ReplyCase{"220-x\r\nok\r\n", "220", 220, {"x", ""}},   // so does any short line
                      ReplyCase{"250-x\r\n250Xy\r\n250 end\r\n", "250", 250, {"x", "y", "end"}},
                      ReplyCase{"abc-a\r\nABC b\r\n", "abc", 0, {"a", "b"}},  // the end mark ignores case
                      // A code is three decimal digits, never a hexadecimal or signed number.
                      ReplyCase{"0xFA what\r\n", "0xFA", 0, {" what"}},
                      ReplyCase{"$FA\r\n", "$FA", 0, {""}},
                      ReplyCase{"+250 ok\r\n", "+250", 0, {" ok"}}),
    [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST_F(ConnectionTest, MultiLineRepliesAreReadToTheirEndBeforeTheNextCommand) {
  transport.Queue("250-mail.example\r\n250-SIZE 100\r\n250 AUTH LOGIN\r\n");
  transport.Queue("250 OK\r\n");
  // The three-line EHLO reply is read to its end, so RSET gets the separate "250 OK" that follows.
  EXPECT_EQ(connection.SendCommand("EHLO me", 250), 250);
  EXPECT_EQ(connection.LastReply().Text(), (StringList{"mail.example", "SIZE 100", "AUTH LOGIN"}));
  EXPECT_EQ(connection.SendCommand("RSET", 250), 250);
  EXPECT_EQ(connection.LastReply().Text(), (StringList{"OK"}));
  EXPECT_EQ(transport.sent, "EHLO me\r\nRSET\r\n");
}

TEST_F(ConnectionTest, RefusedRepliesRaiseWithTheirCodeAndText) {
  transport.Queue("554 no thanks\r\n554 no thanks\r\n550-one\r\n550 two\r\n");
  // With no expected codes, the reply code is returned and nothing is raised.
  EXPECT_EQ(connection.SendCommand("MAIL FROM:<a@b>"), 554);
  try {
    connection.SendCommand("MAIL FROM:<a@b>", 250);
    FAIL() << "accepted";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 554);
    // For a numeric code, the message is the reply's text lines joined with CRLF, without the
    // code.
    EXPECT_STREQ(e.what(), "no thanks\r\n");
  }
  try {
    connection.SendCommand("RCPT TO:<c@d>", {250, 251});
    FAIL() << "accepted";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 550);
    EXPECT_STREQ(e.what(), "one\r\ntwo\r\n");
  }
  EXPECT_EQ(connection.LastReply().NumericCode(), 550);  // the refused reply stays
  EXPECT_TRUE(connection.IsConnected());
}

TEST(ReplyBound, AReplyThatNeverEndsIsCutOffAndTheConnectionDropped) {
  struct Case {
    const char* what;
    std::string line;
    int times;
  } cases[] = {
      {"too many lines", "250-more\r\n", TIdTCPConnection::MostReplyLines},
      {"too many bytes", "250-" + std::string(4000, 'x') + "\r\n", 300},
      {"blank lines without end", std::string(4000, ' ') + "\r\n", 300},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.connected = true;
    TIdTCPConnection connection;
    connection.SetIOHandler(&transport);
    std::string endless = "250-first\r\n";
    for (int i = 0; i < c.times; ++i) endless += c.line;
    transport.Queue(endless + "250 end\r\n");
    EXPECT_THROW(connection.ReadRawReply(), EIdReplyTooLong) << c.what;
    // Going over the bound drops the connection, since the rest of the reply would still be
    // waiting unread.
    EXPECT_FALSE(transport.connected) << c.what;
  }

  // A long reply within the bound is read whole.
  FakeTransport transport;
  transport.connected = true;
  TIdTCPConnection connection;
  connection.SetIOHandler(&transport);
  std::string longest;
  // 1 to MostReplyLines-1 gives MostReplyLines-1 continuation lines; with the end line the reply
  // has exactly MostReplyLines lines.
  for (int i = 1; i < TIdTCPConnection::MostReplyLines; ++i) longest += "250-line\r\n";
  transport.Queue(longest + "250 end\r\n");
  connection.ReadRawReply();
  EXPECT_EQ(connection.LastReply().Text().Count(), TIdTCPConnection::MostReplyLines);
}

TEST_F(ConnectionTest, ACodeThatIsNoNumberPassesOnlyAnEmptyListOrZero) {
  transport.Queue("+OK a\r\n+OK b\r\n-ERR c\r\n");
  // A code that is not a number parses to 0. No list or a list holding 0 accepts it, while {200}
  // rejects it.
  EXPECT_EQ(connection.ReadReply(), 0);
  EXPECT_EQ(connection.ReadReply({0}), 0);
  EXPECT_THROW(connection.ReadReply({200}), EIdProtocolReplyError);
}

TEST_F(ConnectionTest, ARefusedReplyWhoseCodeIsNoNumberIsShownAsItCame) {
  const struct {
    const char* received;
    const char* shown;
  } cases[] = {
      {"ok\r\n", "ok\r\n"},
      {"0xFA what\r\n", "0xFA what\r\n"},
      {"ab  cd\r\n", "ab  cd\r\n"},
      {"abc-one\r\nabc two\r\n", "abc-one\r\nabc two\r\n"},
  };
  for (const auto& c : cases) {
    transport.Queue(c.received);
    try {
      connection.ReadReply({250});
      ADD_FAILURE() << "accepted " << c.received;
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), 0);
      // With no numeric code, the message is the reply as received, codes included, unlike the
      // text-only message for numeric codes.
      EXPECT_STREQ(e.what(), c.shown);
    }
  }
}

TEST_F(ConnectionTest, RaiseReplyErrorAsUsesTheGivenClass) {
  transport.Queue("421 closing\r\n");
  connection.ReadRawReply();
  // The reply error is raised as the class named in the template argument.
  EXPECT_THROW(connection.RaiseReplyErrorAs<EIdSocksError>(), EIdSocksError);
}

TEST_F(ConnectionTest, AFailedReadLeavesTheLastCompleteReply) {
  transport.Queue("220 hello\r\n250-part\r\n");
  transport.QueueClose();
  connection.ReadReply();
  // The reply cut off by the close is not stored, so LastReply still holds the last reply that was
  // read whole.
  EXPECT_THROW(connection.ReadReply(), EIdConnClosedGracefully);
  EXPECT_EQ(connection.LastReply().Text(), (StringList{"hello"}));
}

TEST(RFCReply, CodesSetEachOther) {
  TIdRFCReply reply;
  reply.SetNumericCode(421);
  EXPECT_EQ(reply.TextCode(), "421");
  reply.SetNumericCode(0);
  EXPECT_EQ(reply.TextCode(), "421");  // only a positive code is written back
  reply.SetTextCode("x1");
  // A text code that is not a number sets the numeric code to 0.
  EXPECT_EQ(reply.NumericCode(), 0);
  reply.Text().Add("line");

  TIdRFCReply copy;
  copy.SetTextCode("999");
  copy.Text().Add("old");
  // Assign replaces the target's code and text rather than appending, so "old" is gone.
  copy.Assign(reply);
  EXPECT_EQ(copy.TextCode(), "x1");
  EXPECT_EQ(copy.Text(), (StringList{"line"}));
  // Parsing an empty list clears both the code and the text.
  copy.ParseReplyLines(StringList{});
  EXPECT_EQ(copy.TextCode(), "");
  EXPECT_TRUE(copy.Text().Empty());
}

}  // namespace
