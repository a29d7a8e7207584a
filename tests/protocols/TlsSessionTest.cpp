// POP3 and SMTP over TLS against the loopback TLS server: every mode of
// both, an upgrade the server does not offer, and an EHLO reply stripped of
// STARTTLS on the way, which must never leave a plain session.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "platform/StringList.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/support/TlsServer.h"

namespace {

// A function-local static, so every test shares one certificate set and it is built on the first
// call.
const TestCertificates& Certs() {
  static const TestCertificates certs;
  return certs;
}

// Points any client at the loopback server on the given port with the chosen TLS mode and the test
// CA file. The login bob and s3cret is the one that the POP3 scripts expect.
template <class Client>
void Prepare(Client& client, int port, TIdUseTLS mode) {
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.SetReadTimeout(3000);
  client.SetUseTLS(mode);
  client.SetCAFile(Certs().CAFile());
  client.SetUsername("bob");
  client.SetPassword("s3cret");
}

// Exact whole-line match, found by a linear search.
bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Pop3Tls, ImplicitAndStlsLogInInsideTls) {
  // The same script runs for both modes and differs only in where TLS begins. Implicit starts TLS
  // before the greeting; explicit starts it after an accepted STLS. In both cases USER and PASS
  // come only inside TLS.
  for (TIdUseTLS mode : {utUseImplicitTLS, utUseExplicitTLS}) {
    TlsServer server(Certs().Good());
    if (mode == utUseImplicitTLS) server.StartTLS();
    server.Send("+OK ready <1.2@host>");
    if (mode == utUseExplicitTLS) server.Expect("STLS").Send("+OK begin TLS").StartTLS();
    server.Expect("USER bob").Send("+OK").Expect("PASS s3cret").Send("+OK in");
    server.Expect("STAT").Send("+OK 2 320").Expect("QUIT").Send("+OK bye");
    server.Start();
    TIdPOP3 pop3;
    Prepare(pop3, server.Port(), mode);
    pop3.OpenSession();
    EXPECT_EQ(pop3.MessageCount(), 2);
    pop3.CloseSession();
    // Streaming the mode tells the two rounds apart when one fails.
    EXPECT_TRUE(server.Finish()) << mode;
  }
}

TEST(Pop3Tls, ARefusedStlsFailsBeforeTheLogin) {
  TlsServer server(Certs().Good());
  // The server refuses STLS and then expects QUIT, with no login in the script.
  server.Send("+OK ready").Expect("STLS").Send("-ERR no TLS here").Expect("QUIT");
  server.Start();
  TIdPOP3 pop3;
  Prepare(pop3, server.Port(), utUseExplicitTLS);
  EXPECT_THROW(
      {
        try {
          pop3.OpenSession();
        } catch (const EIdTLSNotOffered& e) {
          EXPECT_STREQ(e.what(), "The server does not offer STLS.");
          throw;
        }
      },
      EIdTLSNotOffered);
  EXPECT_TRUE(server.Finish());
  // The username is never sent in plain text after the refusal.
  EXPECT_FALSE(Holds(server.Received(), "USER bob"));
}

TEST(Pop3Tls, ApopTakesTheTimestampOfTheGreetingBeforeStls) {
  TlsServer server(Certs().Good());
  // RFC 1939's example: this timestamp and password give this digest.
  server.Send("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>").Expect("STLS").Send("+OK").StartTLS();
  // The digest comes from the timestamp of the plain greeting, because no new greeting follows
  // STLS.
  server.Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb").Send("+OK").Expect("QUIT").Send("+OK bye");
  server.Start();
  TIdPOP3 pop3;
  Prepare(pop3, server.Port(), utUseExplicitTLS);
  pop3.SetUsername("mrose");
  pop3.SetPassword("tanstaaf");
  pop3.SetAPOP(true);
  pop3.OpenSession();
  pop3.CloseSession();
  EXPECT_TRUE(server.Finish());
}

// A multi-line EHLO reply: "250-" continues it, and the final line uses "250 ".
const char* const kEhloOffering = "250-mail.example\r\n250-AUTH PLAIN\r\n250 STARTTLS\r\n";

TEST(SmtpTls, StartTlsGreetsAgainAndTakesTheMechanismsOfTheSecondEhloOnly) {
  TlsServer server(Certs().Good());
  server.Send("220 mail.example").Expect("EHLO client.example").SendRaw(kEhloOffering);
  // A reply slipped in behind the go-ahead, in plain text: never read.
  server.Expect("STARTTLS").SendRaw("220 go ahead\r\n250-AUTH PLAIN\r\n250 injected\r\n").StartTLS();
  // Only this second EHLO, sent inside TLS, offers LOGIN. The expected mechanisms are LOGIN alone,
  // so PLAIN from the first EHLO and from the injected lines must be dropped.
  server.Expect("EHLO client.example").SendRaw("250-mail.example\r\n250 AUTH LOGIN\r\n").Expect("QUIT");
  server.Start();
  TIdSMTP smtp;
  Prepare(smtp, server.Port(), utUseExplicitTLS);
  smtp.SetHeloName("client.example");
  smtp.OpenSession();
  EXPECT_EQ(smtp.ServerAuthMechanisms().Lines(), std::vector<std::string>{"LOGIN"});
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST(SmtpTls, ImplicitTlsGreetsInsideTls) {
  TlsServer server(Certs().Good());
  // TLS begins before the greeting, so every reply arrives encrypted.
  server.StartTLS().Send("220 mail.example").Expect("EHLO client.example");
  server.SendRaw("250-mail.example\r\n250 AUTH LOGIN\r\n").Expect("QUIT");
  server.Start();
  TIdSMTP smtp;
  Prepare(smtp, server.Port(), utUseImplicitTLS);
  smtp.SetHeloName("client.example");
  smtp.OpenSession();
  // LOGIN is known only from the EHLO reply inside TLS.
  EXPECT_TRUE(smtp.AuthenticationAvailable(atLogin));
  smtp.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST(SmtpTls, NoStartTlsOfferedIsAFailureNeverAPlainSession) {
  // A server without it, one that refuses EHLO, and a reply whose STARTTLS
  // line was rewritten on the way.
  const char* const replies[] = {
      "250-mail.example\r\n250 AUTH LOGIN\r\n",
      "502 EHLO not known\r\n",
      "250-mail.example\r\n250-AUTH LOGIN\r\n250 XXXXXXXA\r\n",
  };
  // Each reply gets a fresh server. Even with atLogin set, the client must stop rather than
  // authenticate in plain text.
  for (const char* reply : replies) {
    TlsServer server(Certs().Good());
    server.Send("220 mail.example").Expect("EHLO client.example").SendRaw(reply).Expect("QUIT");
    server.Start();
    TIdSMTP smtp;
    Prepare(smtp, server.Port(), utUseExplicitTLS);
    smtp.SetHeloName("client.example");
    smtp.SetAuthenticationType(atLogin);
    try {
      smtp.OpenSession();
      // Reached only if OpenSession returned without throwing.
      ADD_FAILURE() << "no failure for " << reply;
    } catch (const EIdTLSNotOffered& e) {
      EXPECT_STREQ(e.what(), "The server does not offer STARTTLS.");
    }
    EXPECT_TRUE(server.Finish()) << reply;
    // The exact list proves that nothing but EHLO and QUIT, such as AUTH, was sent.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"EHLO client.example", "QUIT"})) << reply;
  }
}

}  // namespace
