// The POP3 client against the scripted loopback server: login dialogues,
// the status indicators, STAT, RETR and DELE, and a session that stays in
// step with its server whatever a message does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "coders/IdHashMessageDigest.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "platform/ByteText.h"
#include "protocols/IdPOP3.h"
#include "tests/support/ScriptedServer.h"

namespace {

// Each test gets a client aimed at the loopback host with USER/PASS credentials, a shared message,
// and a count of OnDisconnected calls that shows whether a session closed exactly once.
class Pop3 : public ::testing::Test {
protected:
  Pop3() {
    pop.SetHost("127.0.0.1");
    pop.SetReadTimeout(5000);  // a script that goes wrong fails the test, not hangs it
    pop.SetUsername("bob");
    pop.SetPassword("secret");
    // Counts every disconnect notice, so a close that fires it twice or not at all shows in the
    // count.
    pop.OnDisconnected = [this](TIdComponent*) { ++disconnects; };
  }

  // The script must already hold the login, because OpenSession connects and logs in at once; the
  // port is taken from the server only after Start.
  void Open(ScriptedServer& server) {
    server.Start();
    pop.SetPort(server.Port());
    pop.OpenSession();
  }

  // The server's greeting and a USER/PASS login.
  static ScriptedServer& LoggedIn(ScriptedServer& server) {
    // Greeting, then USER and PASS, each answered with +OK: the opening that most tests here build
    // their own steps on.
    return server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK in");
  }

  TIdPOP3 pop;
  TIdMessage message;
  int disconnects = 0;
};

// The APOP digest is the lower-case hex MD5 of the greeting's timestamp followed by the password,
// as in "<one@a>tanstaaf".
std::string ApopDigest(const std::string& text) {
  TIdHashMessageDigest5 md5;
  return pochta::LowerCase(TIdHash128::DigestToHex(md5.HashText(text)));
}

// A new client uses port 110 and USER/PASS login unless APOP is turned on.
TEST_F(Pop3, Defaults) {
  TIdPOP3 fresh;
  EXPECT_EQ(fresh.Port(), 110);
  EXPECT_FALSE(fresh.APOP());
}

// Login dialogues: what the client sends after the greeting, and how it fails.
struct LoginCase {
  const char* name;
  const char* greeting;
  bool apop;
  std::vector<std::string> replies;  // to the client's login lines, in order
  std::vector<std::string> sent;     // the client's lines, QUIT included
  // The expected exception text; empty when the login is to succeed.
  std::optional<std::string> failure;
  int replyCode = 0;  // of an EIdProtocolReplyError
};

TEST_F(Pop3, LoginDialogues) {
  const std::string rfcDigest = "c4c9334bac560ecc979e58001b3e22fb";  // RFC 1939's example
  // A failure text is the reply after its indicator, so "-ERR busy" gives " busy\r\n" with reply
  // code 2. An unrecognized reply is quoted from its fifth character, so "OK ready" shows "eady".
  // The APOP timestamp runs from the first '<' to the next '>', so in "x> y <one@a> <two@b>" only
  // "<one@a>" is hashed.
  const LoginCase cases[] = {
      {"user and pass", "+OK ready", false, {"+OK", "+OK 2 messages"}, {"USER bob", "PASS secret"}, {}},
      {"lower-case indicators", "+ok ready", false, {"+ok", "+ok"}, {"USER bob", "PASS secret"}, {}},
      {"apop", "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", true, {"+OK"},
       {"APOP mrose " + rfcDigest}, {}},
      {"apop, first timestamp only", "+OK x> y <one@a> <two@b>", true, {"+OK"},
       {"APOP mrose " + ApopDigest("<one@a>tanstaaf")}, {}},
      {"apop without brackets", "+OK ready", true, {}, {"QUIT"}, IdTexts::ApopNotSupported},
      {"apop without closing bracket", "+OK ready <1896@x", true, {}, {"QUIT"}, IdTexts::ApopNotSupported},
      {"apop refused", "+OK <1@x>", true, {"-ERR bad digest"}, {"APOP mrose " + ApopDigest("<1@x>tanstaaf"), "QUIT"},
       " bad digest\r\n", 2},
      {"greeting refused", "-ERR busy", false, {}, {"QUIT"}, " busy\r\n", 2},
      {"user refused", "+OK", false, {"-ERR who"}, {"USER bob", "QUIT"}, " who\r\n", 2},
      {"pass refused, lower case", "+OK", false, {"+OK", "-err denied"}, {"USER bob", "PASS secret", "QUIT"},
       " denied\r\n", 2},
      {"greeting without its sign", "OK ready", false, {}, {"QUIT"},
       "Unrecognized POP3 Response Header:\n\"eady\r\n\""},
      {"indicator run into a word", "+OKAY ready", false, {}, {"QUIT"},
       "Unrecognized POP3 Response Header:\n\"Y ready\r\n\""},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.Send(c.greeting);
    // The client's login lines are read here without checking their text; they are compared whole
    // against sent at the end.
    for (const std::string& reply : c.replies) server.ReadLine().Send(reply);
    // QUIT is expected even after a failed login, since the client still ends the dialogue.
    server.Expect("QUIT");
    // A failed login gets no reply to its QUIT in the script.
    if (!c.failure) server.Send("+OK bye");
    TIdPOP3 client;
    client.SetHost("127.0.0.1");
    client.SetReadTimeout(5000);
    client.SetAPOP(c.apop);
    // The APOP cases use the user and password behind rfcDigest, so the first case's digest must
    // equal that fixed value.
    client.SetUsername(c.apop ? "mrose" : "bob");
    client.SetPassword(c.apop ? "tanstaaf" : "secret");
    server.Start();
    client.SetPort(server.Port());
    try {
      client.OpenSession();
      EXPECT_FALSE(c.failure) << "logged in";
      EXPECT_TRUE(client.IsConnected());
      client.CloseSession();
    } catch (const EIdProtocolReplyError& e) {
      // value_or("none") turns a failure the case did not expect into a comparison that prints the
      // thrown text.
      EXPECT_EQ(c.failure.value_or("none"), e.what());
      EXPECT_EQ(e.ReplyCode(), c.replyCode);
      // Only a refused password is told apart, so a typed one can be asked for again.
      const std::string refusedLine = c.sent.size() >= 2 ? c.sent[c.sent.size() - 2] : "";
      const bool passwordRefused = refusedLine.starts_with("PASS") || refusedLine.starts_with("APOP");
      EXPECT_EQ(dynamic_cast<const EIdLoginRefused*>(&e) != nullptr, passwordRefused);
    } catch (const EIdException& e) {
      EXPECT_EQ(c.failure.value_or("none"), e.what());
      EXPECT_EQ(c.replyCode, 0) << "not a reply error";
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.IOHandler(), nullptr);  // the session was closed, not just dropped
    EXPECT_TRUE(server.Finish());
    std::vector<std::string> sent = c.sent;
    // On success the test's own CloseSession adds the QUIT that the case list leaves out.
    if (!c.failure) sent.push_back("QUIT");
    EXPECT_EQ(server.Received(), sent);
  }
}

TEST_F(Pop3, ALoginArgumentWithALineBreakOrNulIsRefusedBeforeConnecting) {
  pop.SetHost("127.0.0.1");
  pop.SetPort(UnusedPort());  // a connect would fail otherwise
  // Each text would end the command line early, and "a\r\nQUIT" would put a second command on the
  // wire.
  const std::string bad[] = {"a\rb", "a\nb", std::string("a\0b", 3), "a\r\nQUIT"};
  // Both the APOP and the USER/PASS paths are checked, with the bad text first in the login name
  // and then in the password.
  for (bool apop : {false, true}) {
    pop.SetAPOP(apop);
    for (const std::string& text : bad) {
      pop.SetUsername(text);
      pop.SetPassword("secret");
      try {
        pop.OpenSession();
        ADD_FAILURE() << "no failure";
      } catch (const EIdUnsafeCommandArgument& e) {
        // The text names the field but never repeats its value.
        EXPECT_STREQ(e.what(), "The login name must not hold CR, LF or NUL.");
      }
      pop.SetUsername("bob");
      pop.SetPassword("pw" + text);
      try {
        pop.OpenSession();
        ADD_FAILURE() << "no failure";
      } catch (const EIdUnsafeCommandArgument& e) {
        EXPECT_STREQ(e.what(), "The password must not hold CR, LF or NUL.");  // and not the password itself
      }
      // No transport object is made for any refused argument, which shows the check runs before
      // connecting.
      EXPECT_EQ(pop.IOHandler(), nullptr) << "a transport was made";
    }
  }
}

TEST_F(Pop3, MessageCountVariants) {
  struct Case {
    const char* reply;
    int count;
    // The expected exception text, or nullptr where a count comes back.
    const char* failure;
  } cases[] = {
      {"+OK", 0, nullptr},
      {"+OK 0 0", 0, nullptr},
      {"+OK 3 1200", 3, nullptr},
      {"+ok 12 99999", 12, nullptr},
      {"+OK 3", 0, "'' is not a valid integer value"},
      {"+OK x 1", 0, "'x' is not a valid integer value"},
      // Written in decimal digits alone: a hexadecimal or signed count is no count.
      {"+OK 0x7fffffff 0", 0, "'0x7fffffff' is not a valid integer value"},
      {"+OK $10 0", 0, "'$10' is not a valid integer value"},
      {"+OK -1 0", 0, "'-1' is not a valid integer value"},
      {"-ERR locked", 0, " locked\r\n"},
  };
  // All STAT cases run in one session, so each failure must leave the client in step for the next
  // STAT.
  ScriptedServer server;
  LoggedIn(server);
  for (const Case& c : cases) server.Expect("STAT").Send(c.reply);
  server.Expect("QUIT").Send("+OK bye");
  Open(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    if (!c.failure) {
      EXPECT_EQ(pop.MessageCount(), c.count);
      continue;
    }
    // A bare "+OK" counts as 0, yet "+OK 3", with no size after the count, fails on an empty text.
    try {
      pop.MessageCount();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    EXPECT_TRUE(pop.IsConnected());  // the session goes on
  }
  pop.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(Pop3, RetrieveAPlainMessageThenDeleteIt) {
  ScriptedServer server;
  LoggedIn(server)
      .Expect("RETR 1")
      .Send("+OK 60 octets")
      .SendRaw("Subject: hello\r\nFrom: a@b.c\r\n\r\nfirst\r\n..dotted\r\n\r\nlast\r\n.\r\n")
      .Expect("DELE 1")
      .Send("+OK marked")
      .Expect("QUIT")
      .Send("+OK bye");
  Open(server);
  EXPECT_TRUE(pop.RetrieveMessage(1, message));
  EXPECT_EQ(message.Subject(), "hello");
  EXPECT_EQ(message.From().Text(), "a@b.c");
  // Dot-stuffing is undone on the way in, so "..dotted" arrives as ".dotted", and the empty line
  // before "last" stays in the body.
  EXPECT_EQ(message.Body().Text(), "first\r\n.dotted\r\n\r\nlast\r\n");
  EXPECT_TRUE(pop.DeleteMessage(1));
  pop.CloseSession();
  // One CloseSession fires OnDisconnected exactly once.
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(server.Finish());
}

TEST_F(Pop3, RefusedRetrieveLeavesTheMessageAndTheSessionAsTheyWere) {
  ScriptedServer server;
  LoggedIn(server)
      .Expect("RETR 7")
      .Send("-ERR no such message")
      .Expect("RETR -1")
      .Send("-err no")
      .Expect("DELE 7")
      .Send("-ERR no such message")
      .Expect("STAT")
      .Send("+OK 0 0")
      .Expect("QUIT").Send("+OK bye");
  Open(server);
  message.SetSubject("kept");
  message.Body().Add("kept line");
  // A refused RETR returns false and leaves the target message as it was; the negative number is
  // sent as it stands.
  EXPECT_FALSE(pop.RetrieveMessage(7, message));
  EXPECT_FALSE(pop.RetrieveMessage(-1, message));
  EXPECT_EQ(message.Subject(), "kept");
  EXPECT_EQ(message.Body().Text(), "kept line\r\n");
  try {
    // Unlike RETR, a refused DELE throws, with reply code 2 and the text after "-ERR".
    pop.DeleteMessage(7);
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 2);
    EXPECT_STREQ(e.what(), " no such message\r\n");
  }
  // The STAT reply still matches its command, so the refusals left nothing unread.
  EXPECT_EQ(pop.MessageCount(), 0);
  pop.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(Pop3, AnUnrecognizedIndicatorFailsEvenForRetrieve) {
  ScriptedServer server;
  LoggedIn(server).Expect("RETR 1").Send("OK here it comes").Expect("QUIT").Send("+OK bye");
  Open(server);
  // "OK here it comes" is no indicator, so it is quoted from its fifth character and throws, even
  // from RetrieveMessage, which returns false for -ERR.
  try {
    pop.RetrieveMessage(1, message);
    ADD_FAILURE() << "no failure";
  } catch (const EIdException& e) {
    EXPECT_STREQ(e.what(), "Unrecognized POP3 Response Header:\n\"ere it comes\r\n\"");
  }
  // The session stays open, and QUIT still gets its scripted reply.
  EXPECT_TRUE(pop.IsConnected());
  pop.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(Pop3, AMessageEndingInsideItsHeaderKeepsTheSessionInStep) {
  ScriptedServer server;
  LoggedIn(server)
      .Expect("RETR 1")
      .Send("+OK")
      .SendRaw("Subject: only a header\r\nX-Other: 1\r\n.\r\n")
      .Expect("STAT")
      .Send("+OK 1 40")
      .Expect("QUIT").Send("+OK bye");
  Open(server);
  // The terminator inside the header still ends the message: two header lines, an empty body, and
  // a STAT reply that is read as such.
  EXPECT_TRUE(pop.RetrieveMessage(1, message));
  EXPECT_EQ(message.Subject(), "only a header");
  EXPECT_EQ(message.RawHeaders().Count(), 2);
  EXPECT_TRUE(message.Body().Empty());
  EXPECT_EQ(pop.MessageCount(), 1);
  pop.CloseSession();
  EXPECT_TRUE(server.Finish());
}

// Malformed messages are read to their end, nothing read is lost, and the
// session stays in step, so they can be deleted: were they to fail, they
// would fail on every fetch and jam the mailbox.
TEST_F(Pop3, MalformedMessagesAreReadToTheirEndAndCanBeDeleted) {
  const std::string multipart = "Subject: m\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values in any 256 steps, and the
  // attachment holds CR, LF, NUL and the dot.
  const std::string fileBytes = [] {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
    return bytes;
  }();
  // With MaxLineLength 100: pieces that read as ".", as "..x" and as an
  // empty line must stay data.
  const std::vector<std::string> longLines = {std::string(100, 'b') + ".", std::string(100, 'c') + "..x",
                                              std::string(100, 'd'), std::string(250, 'e')};
  std::string longText;
  for (const std::string& line : longLines) longText += line + "\r\n";
  struct Case {
    const char* name;
    std::string message;  // what follows "+OK" to RETR, "." included
    std::vector<std::string> body;
    // One letter per part in order, T for text and A for attachment.
    std::string kinds;
    std::vector<std::string> text;  // the text part's lines
    std::string file;               // the attachment's bytes
    const char* fileName;
  } cases[] = {
      {"data ends inside a part header",
       multipart + "before\r\n--b\r\nContent-Type: text/plain\r\n\r\nkept\r\n--b\r\n"
                   "Content-Type: application/pdf;\r\n name=x.pdf\r\n.\r\n",
       {"before"}, "TA", {"kept"}, "", "x.pdf"},
      {"data ends inside the first part header", multipart + "--b\r\nContent-Type: text/plain\r\n.\r\n", {}, "T",
       {}, "", ""},
      {"lines longer than MaxLineLength",
       multipart + std::string(250, 'a') + "\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + longText +
           "--b\r\nContent-Type: application/octet-stream; name=y.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           TIdEncoderMIME().EncodeText(fileBytes) + "\r\n--b--\r\n.\r\n",
       {std::string(100, 'a'), std::string(100, 'a'), std::string(50, 'a')}, "TA", longLines, fileBytes, "y.bin"},
      {"a quoted-printable line longer than MaxLineLength, an escape across pieces",
       multipart + "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           std::string(99, 'q') + "=41" + std::string(97, 'r') + "=3D=\r\nend\r\n--b--\r\n.\r\n",
       {}, "T", {std::string(99, 'q') + "A" + std::string(97, 'r') + "=end"}, "", ""},
  };
  // In the long-lines case the 250-character preamble comes back as body lines of 100, 100 and 50,
  // while the text part's long lines are joined back whole. In the quoted-printable case the line
  // is 203 characters long, so "=41" is cut after its "=" at character 100 and still decodes to
  // "A", while "=3D=" gives "=" and then a soft break that joins "end".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    LoggedIn(server).Expect("RETR 1").Send("+OK").SendRaw(c.message).Expect("DELE 1").Send("+OK").Expect("QUIT").Send("+OK bye");
    // Each case opens a new session on the fixture's client, with a 100-character line limit.
    pop.SetMaxLineLength(100);
    Open(server);
    TIdMessage read;
    EXPECT_TRUE(pop.RetrieveMessage(1, read));
    EXPECT_EQ(pop.MaxLineAction(), maException);  // replies are never split
    EXPECT_TRUE(pop.DeleteMessage(1));
    pop.CloseSession();
    EXPECT_TRUE(server.Finish());

    EXPECT_EQ(read.Body().Lines(), c.body);
    std::string kinds;
    for (int i = 0; i < read.Parts().Count(); ++i) {
      // The part's dynamic type decides its letter; a part that is not text must be an attachment,
      // or the reference cast throws std::bad_cast.
      if (auto* text = dynamic_cast<TIdText*>(&read.Parts().Items(i))) {
        kinds += 'T';
        EXPECT_EQ(text->Body().Lines(), c.text);
      } else {
        auto& file = dynamic_cast<TIdAttachment&>(read.Parts().Items(i));
        kinds += 'A';
        EXPECT_EQ(file.Filename(), c.fileName);
        // An attachment's content lives in a file at DataFilePath, which is read whole in binary
        // and then removed.
        std::ifstream in(file.DataFilePath(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.file) << "the attachment's bytes differ";
        std::filesystem::remove(file.DataFilePath());
      }
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

// The rest of a header line over the limit is folded into the same field;
// a piece that reads as "." or as an empty line ends nothing.
TEST_F(Pop3, AHeaderLineOverTheLimitIsStoredFolded) {
  ScriptedServer server;
  LoggedIn(server)
      .Expect("RETR 1")
      .Send("+OK")
      .SendRaw("Subject: " + std::string(250, 's') + "\r\nX-Dot: " + std::string(93, 'x') + ".\r\nX-Cr: " +
               std::string(94, 'y') + "\r\n\r\nbody\r\n.\r\n")
      .Expect("QUIT").Send("+OK bye");
  pop.SetMaxLineLength(100);
  Open(server);
  ASSERT_TRUE(pop.RetrieveMessage(1, message));
  pop.CloseSession();
  EXPECT_TRUE(server.Finish());
  // "Subject: " takes 9 of the first 100 characters, which leaves 91 s; then come 100 and 59 more,
  // stored as folded lines and read back joined by single spaces.
  EXPECT_EQ(message.Subject(), std::string(91, 's') + " " + std::string(100, 's') + " " + std::string(59, 's'));
  // There are six raw lines. Subject takes three. "X-Dot: " plus 93 x is exactly 100, so the "."
  // is folded in as "\t." at index 4. "X-Cr: " plus 94 y is also 100, which leaves only the line
  // break, and that empty piece ends nothing.
  EXPECT_EQ(message.RawHeaders().Count(), 6);
  EXPECT_EQ(message.RawHeaders()[4], "\t.");
  EXPECT_EQ(message.Body().Lines(), std::vector<std::string>{"body"});
}

// A message that cannot be read to its end leaves the connection at an
// unknown line: it is dropped, and the next session starts afresh.
TEST_F(Pop3, AMessageThatFailsToReadDropsTheConnection) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> message;  // what follows "+OK" to RETR
    const char* failure;
  } cases[] = {
      {"connection lost", [](ScriptedServer& s) { s.SendRaw("Subject: x\r\n\r\nbody li").Close(); },
       "Connection Closed Gracefully."},
      {"time-out", [](ScriptedServer& s) { s.SendRaw("Subject: x\r\n\r\nbody\r\n").ExpectClosed(); }, "Read Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    LoggedIn(server).Expect("RETR 1").Send("+OK");
    c.message(server);
    // The script then waits for a second connection, where a fresh login and STAT must succeed.
    server.NextConnection();
    LoggedIn(server).Expect("STAT").Send("+OK 1 10").Expect("QUIT").Send("+OK bye");
    TIdPOP3 client;
    client.SetHost("127.0.0.1");
    // A 500 ms timeout keeps the time-out case short.
    client.SetReadTimeout(500);
    client.SetMaxLineLength(100);
    client.SetUsername("bob");
    client.SetPassword("secret");
    server.Start();
    client.SetPort(server.Port());
    client.OpenSession();
    TIdMessage target;
    try {
      client.RetrieveMessage(1, target);
      ADD_FAILURE() << "no failure";
    } catch (const EIdException& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    // After either failure the client is disconnected.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.MessageCount(), EIdException);  // never a message line taken for a reply
    client.OpenSession();
    EXPECT_EQ(client.MessageCount(), 1);
    client.CloseSession();
    EXPECT_TRUE(server.Finish());
  }
}

TEST_F(Pop3, CloseSessionAfterTheServerHungUpSendsNothing) {
  ScriptedServer server;
  LoggedIn(server).Close();
  Open(server);
  EXPECT_THROW(pop.ReadLine(), EIdConnClosedGracefully);  // the client has seen the close
  const int before = disconnects;
  // With the close already seen, CloseSession sends no QUIT, yet it still fires OnDisconnected
  // once and releases the transport.
  pop.CloseSession();
  EXPECT_EQ(disconnects, before + 1);
  EXPECT_EQ(pop.IOHandler(), nullptr);
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER bob", "PASS secret"}));
}

// DELE takes effect only once the server has answered QUIT: its answer is
// waited for, and anything but "+OK" means the deletions are not confirmed.
TEST_F(Pop3, QuitsReplyIsWaitedForAndAnythingButOkFails) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> reply;
    const char* failure;  // nullptr: the close succeeds
  } cases[] = {
      {"late +OK", [](ScriptedServer& s) { s.Stall(300).Send("+OK deleted"); }, nullptr},
      {"-ERR", [](ScriptedServer& s) { s.Send("-ERR some deleted messages not removed"); },
       " some deleted messages not removed\r\n"},
      {"no reply", [](ScriptedServer& s) { s.ExpectClosed(); }, "Read Timeout"},
      {"closed without a reply", [](ScriptedServer& s) { s.Close(); }, "Connection Closed Gracefully."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    LoggedIn(server).Expect("DELE 1").Send("+OK").Expect("QUIT");
    c.reply(server);
    // One second covers the late case, which stalls 300 ms, and bounds the case that never
    // replies.
    pop.SetReadTimeout(1000);
    Open(server);
    pop.DeleteMessage(1);
    try {
      pop.CloseSession();
      EXPECT_EQ(c.failure, nullptr) << "closed without a failure";
    } catch (const EIdException& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    // Whether or not CloseSession throws, the connection ends closed.
    EXPECT_FALSE(pop.IsConnected());
    EXPECT_TRUE(server.Finish());
  }
}

}  // namespace
