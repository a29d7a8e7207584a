// The wire transcript: lines in both directions, whatever the chunks, with
// every secret masked and long message text shortened; and on the real
// clients against the scripted server, never the password in any form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/WireTranscript.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdHashMessageDigest.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/ByteText.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/support/FreedBytes.h"
#include "tests/support/ScriptedServer.h"

namespace {

// The password is 11 bytes long, and the long-line test's count depends on that length against the
// eight mask characters.
const std::string kPassword = "s3cr3t-Pa55";

std::string Base64(const std::string& text) { return TIdEncoderMIME().EncodeText(text); }

// Lowercase hex of the MD5 of the text, the form an APOP command carries.
std::string ApopDigest(const std::string& text) {
  TIdHashMessageDigest5 md5;
  return pochta::LowerCase(TIdHash128::DigestToHex(md5.HashText(text)));
}

// Each line ends with a newline, so a search can span several lines and a failing check prints the
// whole transcript.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class Transcript : public ::testing::Test {
protected:
  // NotifyConnect begins a session before any test feeds bytes. SecretsAreMasked calls it again
  // before each case, so every case starts from a fresh connection.
  Transcript() { transcript.NotifyConnect(nullptr); }

  std::vector<std::string> lines;
  // The second lambda is how the transcript learns which secrets to mask, here just kPassword.
  WireTranscript transcript{[this](std::string_view line) { lines.emplace_back(line); },
                            [] { return std::vector<std::string>{kPassword}; }};
};

TEST(TranscriptSecrets, TheHandedInCopiesAreWipedBeforeTheyGo) {
  // The first fits a string's inline buffer, where a move leaves the bytes.
  for (const std::string secret : {"Zq7#Vw9!x", "Lp4$Tn8&Rk2@Ym6*Hd"}) {
    // The test requires the watch to report no sightings once the transcript is destroyed. The
    // lambda builds a fresh vector on each call, so the only copies are the ones handed to the
    // transcript.
    FreedBytesWatch watch({secret});
    auto transcript = std::make_unique<WireTranscript>([](std::string_view) {}, [&secret] {
      std::vector<std::string> handed;
      handed.emplace_back(secret);
      return handed;
    });
    transcript->NotifyConnect(nullptr);
    transcript.reset();
    EXPECT_EQ(watch.Sightings(), 0) << secret;
  }
}

TEST_F(Transcript, LinesAreMarkedByDirectionWhateverTheChunks) {
  transcript.Received("+OK re");
  // A CR ending one chunk and the LF opening the next make one break, not an extra empty line.
  transcript.Received("ady\r\n+OK second\r");
  transcript.Received("\n");
  transcript.Sent("STAT\r\nQUIT\r\n");
  transcript.Received("+OK bye");  // no line break before the end
  // Before Flush only four lines are out, because the unterminated "+OK bye" is held back. Flush
  // releases it as the fifth line.
  EXPECT_TRUE(lines.size() == 4u) << Joined(lines);
  transcript.Flush();
  EXPECT_EQ(lines, (std::vector<std::string>{"S: +OK ready", "S: +OK second", "C: STAT", "C: QUIT", "S: +OK bye"}));
}

TEST_F(Transcript, SecretsAreMasked) {
  // The AUTH LOGIN case shows masking lasts only while the server keeps asking with 334. Once 235
  // arrives, MAIL FROM shows in full.
  const struct {
    const char* name;
    std::vector<std::pair<bool, std::string>> wire;  // true: sent by the client
    std::vector<std::string> expected;
  } cases[] = {
      {"PASS", {{true, "USER bob"}, {false, "+OK"}, {true, "PASS " + kPassword}, {false, "+OK"}},
       {"C: USER bob", "S: +OK", "C: PASS ********", "S: +OK"}},
      {"PASS whatever its case or text", {{true, "pass hunter2"}}, {"C: pass ********"}},
      {"APOP", {{true, "APOP bob c4c9334bac560ecc979e58001b3e22fb"}}, {"C: APOP bob ********"}},
      {"AUTH LOGIN and its answers",
       {{true, "AUTH LOGIN"}, {false, "334 VXNlcm5hbWU6"}, {true, Base64("bob")}, {false, "334 UGFzc3dvcmQ6"},
        {true, Base64("hunter2")}, {false, "235 ok"}, {true, "MAIL FROM:<b@x.org>"}},
       {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: ********", "S: 334 UGFzc3dvcmQ6", "C: ********", "S: 235 ok",
        "C: MAIL FROM:<b@x.org>"}},
      {"AUTH with its answer inline", {{true, "AUTH PLAIN AGJvYgBodW50ZXIy"}, {false, "235 ok"}},
       {"C: AUTH PLAIN ********", "S: 235 ok"}},
      {"the password echoed, plain and in Base64",
       {{false, "535 not " + kPassword}, {false, "-ERR " + Base64(kPassword) + " refused"}},
       {"S: 535 not ********", "S: -ERR ******** refused"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    transcript.NotifyConnect(nullptr);
    // Each entry gets its CRLF and goes in the direction its flag names, so every case is fed as
    // whole lines.
    for (const auto& [client, line] : c.wire) (client ? transcript.Sent(line + "\r\n") : transcript.Received(line + "\r\n"));
    EXPECT_EQ(lines, c.expected);
  }
}

// Since 25 body lines leave 5 counted out, these expectations hold only while KeptMessageLines is
// 20. The terminating dot, the reply after it and the short message sent after DATA all show
// whole, with the dot-stuffed line as sent.
TEST_F(Transcript, LongMessageTextIsShortenedWithACount) {
  std::string body;
  for (int i = 1; i <= 25; ++i) body += "line " + std::to_string(i) + "\r\n";
  transcript.Sent("RETR 1\r\n");
  transcript.Received("+OK 300 octets\r\n" + body + ".\r\n+OK\r\n");
  transcript.Sent("DATA\r\n");
  transcript.Received("354 go on\r\n");
  transcript.Sent("Subject: x\r\n\r\nshort\r\n..dot\r\n.\r\n");
  transcript.Received("250 ok\r\n");

  std::vector<std::string> expected = {"C: RETR 1", "S: +OK 300 octets"};
  for (int i = 1; i <= WireTranscript::KeptMessageLines; ++i) expected.push_back("S: line " + std::to_string(i));
  const std::vector<std::string> rest = {"S: [... 5 lines left out ...]", "S: .", "S: +OK", "C: DATA", "S: 354 go on",
                                         "C: Subject: x", "C: ", "C: short", "C: ..dot", "C: .", "S: 250 ok"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(lines, expected);
}

// Only a positive reply opens message text. After -ERR and 554, the lines that follow are shown as
// plain commands and replies, with nothing held back or counted.
TEST_F(Transcript, RefusedRetrievalOrDataIsNoMessageText) {
  transcript.Sent("RETR 9\r\n");
  transcript.Received("-ERR no such message\r\n");
  transcript.Sent("DATA\r\n");
  transcript.Received("554 no valid recipients\r\n");
  transcript.Sent("QUIT\r\n");
  transcript.Received("221 bye\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"C: RETR 9", "S: -ERR no such message", "C: DATA",
                                             "S: 554 no valid recipients", "C: QUIT", "S: 221 bye"}));
}

// Flush turns 30 whole lines and the unfinished "half a li" into 31 message lines. With 20 kept,
// 11 are counted as left out.
TEST_F(Transcript, ASessionCutInsideAMessageStillCountsWhatWasLeftOut) {
  std::string body;
  for (int i = 1; i <= 30; ++i) body += "x\r\n";
  transcript.Sent("RETR 1\r\n");
  transcript.Received("+OK\r\n" + body + "half a li");
  transcript.Flush();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "S: [... 11 lines left out ...]");
}

// The real clients, attached as the headless mode attaches them.
TEST(TranscriptOfClients, NeverHoldsThePasswordInAnyForm) {
  std::vector<std::string> lines;
  const auto sink = [&lines](std::string_view line) { lines.emplace_back(line); };
  const auto secrets = [] { return std::vector<std::string>{kPassword}; };
  // "<7@x>" is the timestamp in the scripted greeting, so this is the digest the client must send
  // and the server echoes.
  const std::string digest = ApopDigest("<7@x>" + kPassword);

  {  // POP3 with USER and PASS, then APOP; the server echoes what it refuses.
    ScriptedServer server;
    // The first connection fails at PASS with the password echoed back, and the second fails at
    // APOP with the digest echoed. Both end with QUIT after the refusal.
    server.Send("+OK ready <7@x>").Expect("USER bob").Send("+OK").Expect("PASS " + kPassword)
        .Send("-ERR bad password " + kPassword).Expect("QUIT").Send("+OK")
        .NextConnection()
        .Send("+OK ready <7@x>").Expect("APOP bob " + digest).Send("-ERR bad digest " + digest)
        .Expect("QUIT").Send("+OK");
    server.Start();
    // Each session gets its own transcript but shares one sink, so lines from both protocols
    // collect in one vector for the checks after the blocks.
    WireTranscript transcript(sink, secrets);
    TIdPOP3 pop3;
    pop3.SetIntercept(&transcript);
    pop3.SetHost("127.0.0.1");
    pop3.SetPort(server.Port());
    pop3.SetReadTimeout(5000);
    pop3.SetUsername("bob");
    pop3.SetPassword(kPassword);
    // Each -ERR reply surfaces as EIdProtocolReplyError from OpenSession. SetAPOP turns the second
    // attempt into the digest login.
    EXPECT_THROW(pop3.OpenSession(), EIdProtocolReplyError);
    pop3.SetAPOP(true);
    EXPECT_THROW(pop3.OpenSession(), EIdProtocolReplyError);
    EXPECT_TRUE(server.Finish());
  }
  {  // SMTP with AUTH LOGIN, refused with the answer echoed.
    ScriptedServer server;
    // The first ReadLine takes the client's greeting command whatever its text, and the last takes
    // the closing command. The 535 reply echoes the password in Base64.
    server.Send("220 mail").ReadLine().SendRaw("250-mail\r\n250 AUTH LOGIN\r\n").Expect("RSET").Send("250 ok")
        .Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect(Base64("bob")).Send("334 UGFzc3dvcmQ6")
        .Expect(Base64(kPassword)).Send("535 " + Base64(kPassword) + " is wrong").ReadLine().Send("221 bye");
    server.Start();
    WireTranscript transcript(sink, secrets);
    TIdSMTP smtp;
    smtp.SetIntercept(&transcript);
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetReadTimeout(5000);
    smtp.SetUsername("bob");
    smtp.SetPassword(kPassword);
    smtp.SetAuthenticationType(atLogin);
    TIdMessage message;
    message.From().SetText("b@x.org");
    message.Recipients().SetAddressesText("b@x.org");
    smtp.OpenSession();
    EXPECT_THROW(smtp.SendMail(message), EIdProtocolReplyError);
    smtp.CloseSession();
    EXPECT_TRUE(server.Finish());
  }

  const std::string all = Joined(lines);
  EXPECT_NE(all.find("C: PASS ********"), std::string::npos) << all;
  EXPECT_NE(all.find("C: APOP bob ********"), std::string::npos) << all;
  EXPECT_NE(all.find("C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: ********"), std::string::npos) << all;
  // The plain password, its Base64 form and the APOP digest are each searched across the joined
  // transcript, and none may appear.
  for (const std::string& secret : {kPassword, Base64(kPassword), digest}) EXPECT_EQ(all.find(secret), std::string::npos) << all;
  // The greeting keeps its timestamp, so masking the digest does not hide the server's own line.
  EXPECT_NE(all.find("S: +OK ready <7@x>"), std::string::npos) << all;
}

// A server's line is cut after KeptLineBytes, however it comes, and what it
// holds cannot act on the terminal: control characters show escaped.
TEST_F(Transcript, LongLinesAreCutAndControlCharactersShowEscaped) {
  // ESC and BEL show as the text \x1B and \x07, while the tab stays as it is.
  transcript.Received("-ERR refused \x1B]0;owned\x07\x1B[31mred\tend\r\n");
  const std::string line(3 * WireTranscript::KeptLineBytes, 'x');
  transcript.Received(line.substr(0, 10) + kPassword);  // a secret cut by the end shown is masked all the same
  for (int i = 0; i < 1000; ++i) transcript.Received(line);  // a line that never ends grows nothing
  transcript.Received("\r\n+OK next\r\n");
  ASSERT_EQ(lines.size(), 3u) << Joined(lines);
  EXPECT_EQ(lines[0], "S: -ERR refused \\x1B]0;owned\\x07\\x1B[31mred\tend");
  const std::size_t shown = WireTranscript::KeptLineBytes;
  // Worked count: the 11-byte password shows as 8 stars. So the KeptLineBytes characters shown
  // stand for KeptLineBytes + 3 server bytes, and the left-out count drops by 3.
  const std::size_t leftOut = 10 + kPassword.size() + 1000 * line.size() + 1 - shown;  // the CR too
  // Counted in the server's bytes: the mask stands for the whole password.
  EXPECT_EQ(lines[1], "S: " + line.substr(0, 10) + "********" + std::string(shown - 18, 'x') + " [... " +
                          std::to_string(leftOut - (kPassword.size() - 8)) + " bytes left out ...]");
  EXPECT_EQ(lines[2], "S: +OK next");
}

}  // namespace
