// The SMTP client against the scripted loopback server: greeting and
// extensions, LOGIN authentication once per session, the envelope and the
// message text, refusals, EXPN and VRFY, and the guards around the dialogue
// (texts with line breaks, a failure inside the message text, a local host
// name that no server takes).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdSocketHandle.h"
#include "net/IdStack.h"
#include "net/IdStackPosix.h"
#include "platform/StringList.h"
#include "protocols/IdSMTP.h"
#include "tests/support/ScriptedServer.h"

using pochta::StringList;

namespace {

// The login name and password that the fixture's client logs in with.
const std::string kUser = "tester";
const std::string kPassword = "s3cret";
// The two lines the client is expected to send after the AUTH LOGIN prompts, standing for kUser
// and kPassword.
const std::string kUser64 = "dGVzdGVy";
const std::string kPassword64 = "czNjcmV0";
// A multi-line EHLO reply: "250-" lines continue it and the "250 " line ends it; its AUTH line
// announces LOGIN.
const char* const kEhloWithLogin = "250-mail.example Hello\r\n250-SIZE 1000000\r\n250 AUTH PLAIN LOGIN\r\n";

// The announced mechanisms, one per line.
std::vector<std::string> Mechanisms(const TIdSMTP& smtp) { return smtp.ServerAuthMechanisms().Lines(); }

// The message text is sent corked; a cork left on would hold every later
// command back until the kernel's own flush, 200 ms on.
bool Corked(const TIdSMTP& smtp) {
  // The cast takes the transport to be a socket one; reading TCP_CORK from its descriptor shows
  // whether the cork is still on.
  const auto* transport = dynamic_cast<const TIdIOHandlerSocket*>(smtp.IOHandler());
  int on = 0;
  socklen_t size = sizeof on;
  EXPECT_EQ(getsockopt(transport->SocketHandle()->Descriptor(), IPPROTO_TCP, TCP_CORK, &on, &size), 0);
  return on != 0;
}

class SmtpSession : public ::testing::Test {
protected:
  SmtpSession() {
    smtp.SetHost("127.0.0.1");
    smtp.SetHeloName("client.example");
    smtp.SetReadTimeout(5000);  // a client out of step fails instead of hanging
    smtp.SetUsername(kUser);
    smtp.SetPassword(kPassword);
    message.From().SetAddress("me@x.org");
    message.Recipients().Add()->SetAddress("you@y.org");
    message.SetSubject("Hello");
    message.Body().Add("first line");
  }

  // The server's greeting and its EHLO reply.
  ScriptedServer& Greet(const char* ehloReply = kEhloWithLogin) {
    // The EHLO reply is passed as ready-made lines, each ended by CR LF.
    return server.Send("220 mail.example ESMTP").Expect("EHLO client.example").SendRaw(ehloReply);
  }
  ScriptedServer& Login() {
    // The AUTH LOGIN dialogue: two 334 prompts, each answered by one of the expected lines, then
    // 235 for success.
    return server.Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect(kUser64).Send("334 UGFzc3dvcmQ6")
        .Expect(kPassword64).Send("235 2.7.0 Authentication successful");
  }
  // The envelope and the text of `message` as set up above.
  ScriptedServer& Mail() {
    // MAIL FROM, one RCPT TO for the single recipient, then DATA, with ReadData taking the message
    // text the client sends after 354.
    return server.Expect("MAIL FROM:<me@x.org>").Send("250 ok").Expect("RCPT TO:<you@y.org>").Send("250 ok")
        .Expect("DATA").Send("354 go ahead").ReadData().Send("250 queued");
  }
  void Open() {
    server.Start();
    smtp.SetPort(server.Port());
    smtp.OpenSession();
  }
  // The message text the server read, the i-th DATA body.
  std::string DataBody(std::size_t i = 0) {
    std::size_t seen = 0;
    for (const std::string& item : server.Received())
      if (item.find("\r\n") != std::string::npos && seen++ == i) return item;
    return {};
  }

  ScriptedServer server;
  TIdSMTP smtp;
  TIdMessage message;
};

// ---- greeting ---------------------------------------------------------------

struct GreetingCase {
  const char* name;
  const char* greeting;
  const char* ehloReply;  // nullptr: the greeting fails before EHLO
  const char* heloReply;  // nullptr: no HELO is expected
  // The expected mechanisms, upper-cased, each once, in the order they first appear.
  std::vector<std::string> mechanisms;
  int failure;  // the ReplyCode OpenSession raises, or 0
};

TEST(SmtpGreeting, ExtensionsHeloFallbackAndRefusals) {
  // Only an AUTH line's first word counts, so "AUTHX LOGIN" and "X-AUTH LOGIN" announce nothing. A
  // refused EHLO falls back to HELO, and when HELO is refused too, its 550 is what OpenSession
  // raises.
  const GreetingCase cases[] = {
      {"AUTH and a blank, among others", "220 hi", "250-mail.example\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n250 8BITMIME\r\n",
       nullptr, {"PLAIN", "LOGIN", "CRAM-MD5"}, 0},
      {"the older AUTH= form", "220 hi", "250-mail.example\r\n250 AUTH=LOGIN\r\n", nullptr, {"LOGIN"}, 0},
      {"lower case, both forms, each mechanism once", "220 hi",
       "250-mail.example\r\n250-auth login plain\r\n250-Auth=Login\r\n250 AUTH=PLAIN  XOAUTH2\r\n", nullptr,
       {"LOGIN", "PLAIN", "XOAUTH2"}, 0},
      {"AUTH only as the line's first word", "220 hi", "250-AUTHX LOGIN\r\n250 X-AUTH LOGIN\r\n", nullptr, {}, 0},
      {"EHLO refused: HELO follows", "220 hi", "502 5.5.1 unknown\r\n", "250 ok\r\n", {}, 0},
      {"EHLO and HELO refused", "220 hi", "500 no\r\n", "550 go away\r\n", {}, 550},
      {"greeting not 220", "554 busy", nullptr, nullptr, {}, 554},
  };
  for (const GreetingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.Send(c.greeting);
    if (c.ehloReply) server.Expect("EHLO client.example").SendRaw(c.ehloReply);
    if (c.heloReply) server.Expect("HELO client.example").SendRaw(c.heloReply);
    // QUIT is expected in every case, a refused greeting included.
    server.Expect("QUIT");
    server.Start();

    TIdSMTP smtp;
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetHeloName("client.example");
    smtp.SetAuthenticationType(atLogin);
    if (c.failure == 0) {
      smtp.OpenSession();
      EXPECT_EQ(Mechanisms(smtp), c.mechanisms);
      // LOGIN counts as available exactly when the server announced it; atNone never does.
      EXPECT_EQ(smtp.AuthenticationAvailable(atLogin), smtp.ServerAuthMechanisms().IndexOf("LOGIN") >= 0);
      EXPECT_FALSE(smtp.AuthenticationAvailable(atNone));
      smtp.CloseSession();
    } else {
      try {
        smtp.OpenSession();
        ADD_FAILURE() << "no failure";
      } catch (const EIdProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), c.failure);
      }
      // Closed before the failure came out: QUIT went, the connection is gone.
      EXPECT_FALSE(smtp.IsConnected());
    }
    EXPECT_TRUE(server.Finish());
  }
}

TEST(SmtpSettings, CoupledSettersAndCopySettings) {
  TIdSMTP smtp;
  // A new client defaults to port 25, no login and EHLO on.
  EXPECT_EQ(smtp.Port(), 25);
  EXPECT_EQ(smtp.AuthenticationType(), atNone);
  EXPECT_TRUE(smtp.UseEhlo());
  smtp.SetAuthenticationType(atLogin);
  // Turning EHLO off drops the LOGIN choice back to none, and choosing LOGIN again turns EHLO back
  // on.
  smtp.SetUseEhlo(false);
  EXPECT_EQ(smtp.AuthenticationType(), atNone);
  smtp.SetAuthenticationType(atLogin);
  EXPECT_TRUE(smtp.UseEhlo());

  smtp.SetHost("mail.example");
  smtp.SetPort(587);
  smtp.SetUsername("u");
  smtp.SetPassword("p");
  smtp.SetMailAgent("Agent");
  smtp.SetHeloName("me.example");
  smtp.SetUseTLS(utUseExplicitTLS);
  smtp.SetCAFile("/ca.pem");
  smtp.SetAcceptedFingerprint("AB:CD");
  TIdSMTP copy;
  copy.SetUseEhlo(false);
  // EHLO was turned off in the copy first, so only the coupled setter can turn it back on.
  copy.CopySettings(smtp);
  EXPECT_EQ(copy.AuthenticationType(), atLogin);
  EXPECT_TRUE(copy.UseEhlo());  // through the coupled setter, not copied itself
  EXPECT_EQ(copy.Host(), "mail.example");
  EXPECT_EQ(copy.Port(), 587);
  EXPECT_EQ(copy.Username(), "u");
  EXPECT_EQ(copy.Password(), "p");
  EXPECT_EQ(copy.MailAgent(), "Agent");
  // The greeting name is not among the copied settings.
  EXPECT_EQ(copy.HeloName(), "");
  EXPECT_EQ(copy.UseTLS(), utUseExplicitTLS);
  EXPECT_EQ(copy.CAFile(), "/ca.pem");
  EXPECT_EQ(copy.AcceptedFingerprint(), "AB:CD");

  TIdMessage other;
  try {
    // Copying from an object of another type is refused with AssignError, naming both types.
    copy.CopySettings(other);
    ADD_FAILURE() << "no failure";
  } catch (const pochta::AssignError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIdMessage to a TIdSMTP");
  }
}

// ---- sending ----------------------------------------------------------------

TEST_F(SmtpSession, TwoSendsLogInOnceEachBeginningWithReset) {
  Greet();
  // Each send begins with RSET, and the login happens inside the first send, after that RSET; the
  // second send does not log in again.
  server.Expect("RSET").Send("250 ok");
  // Prompts other than the usual ones are not looked at.
  server.Expect("AUTH LOGIN").Send("334 VXNlciBOYW1lAA==").Expect(kUser64).Send("334 UGFzc3dvcmQAAA==")
      .Expect(kPassword64).Send("235 ok");
  Mail();
  server.Expect("RSET").Send("250 ok");
  Mail();
  server.Expect("QUIT");
  smtp.SetAuthenticationType(atLogin);
  smtp.SetMailAgent("Pochta 1.0");
  Open();

  smtp.SendMail(message);
  EXPECT_TRUE(smtp.Authenticated());
  // No cork is left on after the text, so later commands go out at once.
  EXPECT_FALSE(Corked(smtp));
  // The send writes the X-Mailer line into the caller's message itself.
  EXPECT_EQ(message.ExtraHeaders().HeaderValue("X-Mailer"), "Pochta 1.0");
  // An empty agent takes the line away again.
  smtp.SetMailAgent("");
  smtp.SendMail(message);
  EXPECT_EQ(message.ExtraHeaders().HeaderValue("X-Mailer"), "");
  smtp.CloseSession();
  // Closing the session forgets the login.
  EXPECT_FALSE(smtp.Authenticated());
  ASSERT_TRUE(server.Finish());

  EXPECT_NE(DataBody(0).find("\r\nX-Mailer: Pochta 1.0\r\n"), std::string::npos) << Visible(DataBody(0));
  EXPECT_EQ(DataBody(1).find("X-Mailer"), std::string::npos) << Visible(DataBody(1));
  // The second body still holds the empty line that ends the header, followed by the body line.
  EXPECT_NE(DataBody(1).find("\r\n\r\nfirst line\r\n"), std::string::npos) << Visible(DataBody(1));
}

TEST_F(SmtpSession, LoginWantedButNotAnnouncedSendsWithoutLoggingIn) {
  // The server announces only PLAIN, so no AUTH is tried and the mail goes out without a login.
  Greet("250-mail.example\r\n250 AUTH PLAIN\r\n").Expect("RSET").Send("250 ok");
  Mail().Expect("QUIT");
  smtp.SetAuthenticationType(atLogin);
  Open();
  smtp.SendMail(message);
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(SmtpSession, RecipientsInOrderToCcBccAndTheTextDotStuffed) {
  Greet().Expect("RSET").Send("250 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok");
  // The repeated To address is sent twice, and 251 is accepted like 250.
  server.Expect("RCPT TO:<you@y.org>").Send("250 ok").Expect("RCPT TO:<you@y.org>").Send("250 ok");
  server.Expect("RCPT TO:<cc@z.org>").Send("251 will forward").Expect("RCPT TO:<hidden@w.org>").Send("250 ok");
  server.Expect("DATA").Send("354 go").ReadData().Send("250 ok").Expect("QUIT");
  message.Recipients().Add()->SetAddress("you@y.org");  // twice: sent twice
  message.CCList().Add()->SetAddress("cc@z.org");
  message.BccList().Add()->SetAddress("hidden@w.org");
  // Lines that start with a dot get one more: ".starts with a dot" goes out as "..starts with a
  // dot" and "." as "..".
  message.Body().Add(".starts with a dot");
  message.Body().Add(".");
  Open();
  smtp.SendMail(message);
  smtp.CloseSession();
  ASSERT_TRUE(server.Finish());

  const std::string body = DataBody();
  EXPECT_NE(body.find("\r\n..starts with a dot\r\n..\r\n"), std::string::npos) << Visible(body);
  // The Bcc address is used in RCPT TO but never written into the text.
  EXPECT_EQ(body.find("hidden@w.org"), std::string::npos) << Visible(body);
}

TEST_F(SmtpSession, RefusedStepsStopTheSendAndTheNextBeginsWithReset) {
  // A refused recipient: the rest are not tried and DATA is not sent.
  Greet().Expect("RSET").Send("250 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok");
  server.Expect("RCPT TO:<you@y.org>").Send("550 5.1.1 no such user");
  // A refused end of data leaves the session in step as well.
  server.Expect("RSET").Send("250 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok");
  server.Expect("RCPT TO:<you@y.org>").Send("250 ok").Expect("RCPT TO:<cc@z.org>").Send("250 ok");
  // A 554 after the text also fails the send, and the next command still finds the session in
  // step.
  server.Expect("DATA").Send("354 go").ReadData().Send("554 5.7.1 rejected as spam");
  // This RSET answers the explicit SendCommand below, not a send.
  server.Expect("RSET").Send("250 ok").Expect("QUIT");
  TIdMessage second;
  second.From().SetAddress("me@x.org");
  second.Recipients().Add()->SetAddress("you@y.org");
  second.CCList().Add()->SetAddress("cc@z.org");
  message.CCList().Add()->SetAddress("never@z.org");
  Open();

  // Returns the reply code of a refused send, or 0 if the send went through.
  const auto refusal = [&](TIdMessage& m) {
    try {
      smtp.SendMail(m);
    } catch (const EIdProtocolReplyError& e) {
      return e.ReplyCode();
    }
    return 0;
  };
  EXPECT_EQ(refusal(message), 550);
  EXPECT_EQ(refusal(second), 554);
  // Both refusals leave the connection open.
  EXPECT_TRUE(smtp.IsConnected());
  // A refused end of data leaves no cork on either.
  EXPECT_FALSE(Corked(smtp));
  smtp.SendCommand("RSET");
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(SmtpSession, AReplyWithoutThreeDecimalDigitsFailsTheSendAndIsShownWhole) {
  // The step's reply; nullptr where the send never gets that far.
  const struct {
    const char* mail;
    const char* recipient;
    const char* end;
  } cases[] = {
      {"0xFA what", nullptr, nullptr},  // 250 in hexadecimal
      {"ok", nullptr, nullptr},         // no code at all
      {"250 ok", "0xFA", nullptr},
      {"250 ok", "+250 fine", nullptr},
      {"250 ok", "250 ok", "$FA"},
  };
  // Every case fails with reply code 0 and the reply shown whole, since "0xFA", "+250" and "$FA"
  // are written in other notations and "ok" has no code.
  Greet();
  for (const auto& c : cases) {
    server.Expect("RSET").Send("250 ok").Expect("MAIL FROM:<me@x.org>").Send(c.mail);
    if (c.recipient) server.Expect("RCPT TO:<you@y.org>").Send(c.recipient);
    if (c.end) server.Expect("DATA").Send("354 go").ReadData().Send(c.end);
  }
  server.Expect("QUIT");
  Open();
  for (const auto& c : cases) {
    // The expected text is the last reply the send gets to, plus CR LF.
    const std::string shown = std::string(c.end ? c.end : c.recipient ? c.recipient : c.mail) + "\r\n";
    SCOPED_TRACE(shown);
    try {
      smtp.SendMail(message);
      ADD_FAILURE() << "sent";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), 0);
      EXPECT_EQ(e.what(), shown);
    }
    // The session stays connected, and the next send's RSET puts it back in step.
    EXPECT_TRUE(smtp.IsConnected());
  }
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST_F(SmtpSession, RefusedPasswordTriedAgainNextTimeAndNeverShown) {
  Greet().Expect("RSET").Send("250 ok");
  // A server that echoes the line it refuses.
  server.Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect(kUser64).Send("334 UGFzc3dvcmQ6").Expect(kPassword64)
      .Send("535 5.7.8 bad credentials: " + kPassword64 + " (" + kPassword + ")");
  // The next send starts over with RSET and a full login.
  server.Expect("RSET").Send("250 ok");
  Login();
  Mail().Expect("QUIT");
  smtp.SetAuthenticationType(atLogin);
  std::vector<std::string> statuses;
  // Every status text is kept, so each can be checked for the password.
  smtp.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  Open();

  try {
    smtp.SendMail(message);
    ADD_FAILURE() << "no failure";
  } catch (const EIdLoginRefused& e) {  // told apart, so a typed password is asked for again
    EXPECT_EQ(e.ReplyCode(), 535);
    // Both the encoded and the plain password are masked as "***", and the reply code is taken off
    // the text.
    EXPECT_STREQ(e.what(), "5.7.8 bad credentials: *** (***)\r\n");
  }
  // A refused login leaves the client unauthenticated, so the next SendMail logs in again.
  EXPECT_FALSE(smtp.Authenticated());
  smtp.SendMail(message);
  EXPECT_TRUE(smtp.Authenticated());
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
  for (const std::string& text : statuses) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword64), std::string::npos) << text;
  }
}

// The mail is taken once DATA is answered: QUIT's reply is heard out, but
// neither a refusal nor silence makes the send a failure.
TEST_F(SmtpSession, QuitsReplyIsReadButNeverAFailure) {
  // Three connections in turn: QUIT answered with 221, QUIT answered with 500, and QUIT not
  // answered within the 300 ms read timeout.
  Greet().Expect("QUIT").Send("221 bye").NextConnection();
  Greet().Expect("QUIT").Send("500 what").NextConnection();
  Greet().Expect("QUIT").Stall(0);
  server.Start();
  smtp.SetPort(server.Port());
  smtp.SetReadTimeout(300);
  for (int i = 0; i < 3; ++i) {
    smtp.OpenSession();
    // None of these makes CloseSession throw, and each ends disconnected.
    EXPECT_NO_THROW(smtp.CloseSession());
    EXPECT_FALSE(smtp.IsConnected());
  }
  EXPECT_TRUE(server.Finish());
}

TEST_F(SmtpSession, ExpandAndVerify) {
  Greet().Expect("EXPN staff").SendRaw("250-Ann <ann@x.org>\r\n250 Bob <bob@x.org>\r\n");
  server.Expect("VRFY ann").SendRaw("250-Ann <ann@x.org>\r\n250 second\r\n");
  server.Expect("VRFY bob").Send("252 cannot verify").Expect("QUIT");
  Open();
  smtp.ExpandAddress("staff");
  // The EXPN reply's lines are kept without their codes.
  EXPECT_EQ(smtp.LastReply().Text().Lines(), (std::vector<std::string>{"Ann <ann@x.org>", "Bob <bob@x.org>"}));
  // VerifyAddress returns the first line of the reply text.
  EXPECT_EQ(smtp.VerifyAddress("ann"), "Ann <ann@x.org>");
  try {
    smtp.VerifyAddress("bob");
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    // 252 is not accepted, so it comes out as a reply error.
    EXPECT_EQ(e.ReplyCode(), 252);
  }
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

// ---- texts that would break a command line ----------------------------------

TEST_F(SmtpSession, LineBreaksAndNulInCommandTextsNeverReachTheServer) {
  struct Case {
    const char* name;
    std::function<void(TIdMessage&, TIdSMTP&)> spoil;
    const char* failure;
  };
  // The explicit length keeps the NUL, where a plain C string would end.
  const std::string nul("bad\0@x.org", 10);
  // The messages show CR, LF and NUL as \r, \n and \0 and quote the address, while the login
  // name's message quotes nothing.
  const Case cases[] = {
      {"sender with CR LF", [](TIdMessage& m, TIdSMTP&) { m.From().SetAddress("me@x.org\r\nRSET"); },
       "Sender address holds CR, LF or NUL: \"me@x.org\\r\\nRSET\""},
      {"first To with LF", [](TIdMessage& m, TIdSMTP&) { m.Recipients().Items(0).SetAddress("you@y.org\nDATA"); },
       "Recipient address holds CR, LF or NUL: \"you@y.org\\nDATA\""},
      {"Cc with CR", [](TIdMessage& m, TIdSMTP&) { m.CCList().Add()->SetAddress("cc@z.org\r"); },
       "Recipient address holds CR, LF or NUL: \"cc@z.org\\r\""},
      {"Bcc with NUL", [&](TIdMessage& m, TIdSMTP&) { m.BccList().Add()->SetAddress(nul); },
       "Recipient address holds CR, LF or NUL: \"bad\\0@x.org\""},
      {"login name with LF", [](TIdMessage&, TIdSMTP& s) { s.SetUsername("tester\nRSET"); },
       "Login name holds CR, LF or NUL"},
  };
  // Each case refused before RSET: the server sees EHLO, then QUIT.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case closes its session afterwards, so each needs its own connection: greeting, EHLO,
    // then QUIT only.
    if (i > 0) server.NextConnection();
    Greet().Expect("QUIT");
  }
  server.Start();
  smtp.SetPort(server.Port());
  smtp.SetAuthenticationType(atLogin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIdMessage spoilt;
    spoilt.From().SetAddress("me@x.org");
    spoilt.Recipients().Add()->SetAddress("you@y.org");
    // The login name is set back for every case, because the last case spoils it on the client
    // itself.
    smtp.SetUsername(kUser);
    c.spoil(spoilt, smtp);
    // A caller can have it refused before connecting at all.
    EXPECT_THROW(smtp.RefuseUnsafeArguments(spoilt), EIdUnsafeCommandArgument);
    // OpenSession still succeeds here; the refusal comes once the send begins.
    smtp.OpenSession();
    try {
      smtp.SendMail(spoilt);
      ADD_FAILURE() << "no failure";
    } catch (const EIdUnsafeCommandArgument& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    // CloseSession sends the QUIT that each connection's script expects.
    smtp.CloseSession();
  }
  EXPECT_TRUE(server.Finish());
}

TEST_F(SmtpSession, LineBreaksInExpandOrVerifyArgumentsAreRefused) {
  Greet().Expect("QUIT");
  Open();
  // Neither argument is sent: the script holds no EXPN or VRFY, only QUIT.
  EXPECT_THROW(smtp.ExpandAddress("staff\r\nRSET"), EIdException);
  EXPECT_THROW(smtp.VerifyAddress(std::string("ann\0x", 5)), EIdException);
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST(SmtpGreetingName, LineBreakRefusedBeforeConnecting) {
  TIdSMTP smtp;
  smtp.SetHost("127.0.0.1");
  smtp.SetPort(UnusedPort());  // a connect would fail with another text
  // Sent as is, the name would put a MAIL FROM command on the wire after EHLO.
  smtp.SetHeloName("client.example\r\nMAIL FROM:<x@y>");
  try {
    smtp.OpenSession();
    ADD_FAILURE() << "no failure";
  } catch (const EIdException& e) {
    EXPECT_STREQ(e.what(), "Greeting name holds CR, LF or NUL: \"client.example\\r\\nMAIL FROM:<x@y>\"");
  }
}

// ---- a failure inside the message text --------------------------------------

TEST_F(SmtpSession, FailureInsideTheTextDropsTheConnection) {
  // The first server is left waiting for the end of the text, as a real one would.
  ScriptedServer first;
  first.Send("220 hi").Expect("EHLO client.example").SendRaw(kEhloWithLogin).Expect("RSET").Send("250 ok");
  first.Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect(kUser64).Send("334 UGFzc3dvcmQ6").Expect(kPassword64)
      .Send("235 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok").Expect("RCPT TO:<you@y.org>").Send("250 ok")
      .Expect("DATA").Send("354 go").Stall();
  first.Start();
  smtp.SetPort(first.Port());
  smtp.SetAuthenticationType(atLogin);
  // An attachment whose file does not exist makes the send fail after DATA has been answered,
  // inside the message text.
  message.Parts().Add<TIdAttachment>("/nonexistent/pochta/missing.bin");
  smtp.OpenSession();
  EXPECT_ANY_THROW(smtp.SendMail(message));
  // Whatever came next would be taken for message text: nothing may follow.
  EXPECT_FALSE(smtp.IsConnected());
  // The dropped session gives a closed-connection error rather than sending anything.
  EXPECT_THROW(smtp.SendMail(message), EIdConnClosedGracefully);
  EXPECT_TRUE(first.Finish());

  // A new session, opened without closing the dropped one, logs in anew.
  Greet().Expect("RSET").Send("250 ok");
  Login();
  Mail().Expect("QUIT");
  // With the attachment removed, the message is sent whole.
  message.Parts().Delete(0);
  Open();
  smtp.SendMail(message);
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

// ---- the greeting name when the local host name will not do ------------------

class NamedStack : public TIdStackPosix {
public:
  // HostName reads this, so each case sets the name before a client is made.
  static inline std::string name;
  std::string HostName() override { return name; }
};

TEST(SmtpGreetingName, LocalNameThatIsNoDomainGivesTheLocalAddress) {
  struct Case {
    const char* hostName;
    const char* greeting;
  };
  // Names that are no domain name (empty, with an underscore, a leading hyphen, an empty label or
  // a line break) give the local address in brackets. A dotted IPv4 address is bracketed, and a
  // valid name or localhost is sent as it is.
  const Case cases[] = {
      {"", "[127.0.0.1]"},
      {"build_box", "[127.0.0.1]"},
      {"-lead.example", "[127.0.0.1]"},
      {"a..b", "[127.0.0.1]"},
      {"host\r\nRSET", "[127.0.0.1]"},
      {"192.0.2.7", "[192.0.2.7]"},
      {"mail-1.example.org", "mail-1.example.org"},
      {"localhost", "localhost"},
  };
  // The factory is swapped for this test and restored by the destructor, even when a check fails.
  struct StackSwap {
    TIdStackClass saved = StackClass();
    StackSwap() { SetStackClass([] { return std::make_unique<NamedStack>(); }); }
    ~StackSwap() { SetStackClass(saved); }
  } swap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostName);
    NamedStack::name = c.hostName;
    ScriptedServer server;
    server.Send("220 hi").Expect(std::string("EHLO ") + c.greeting).Send("250 ok").Expect("QUIT");
    server.Start();
    {
      TIdSMTP smtp;
      smtp.SetHost("127.0.0.1");
      smtp.SetPort(server.Port());
      smtp.OpenSession();
      smtp.CloseSession();
    }
    EXPECT_TRUE(server.Finish());
  }
}

}  // namespace
