// The commands with TLS from the account settings: a fetch upgraded by STLS
// and a send in TLS from the first byte through the SOCKS proxy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Headless.h"
#include "app/MailCommands.h"
#include "app/Settings.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/Socks5Relay.h"
#include "tests/support/TlsServer.h"

namespace {

// POP3 uses utUseExplicitTLS, so the server expects STLS before the login. SMTP uses
// utUseImplicitTLS, so TLS starts before the greeting. Both servers' certificates are checked
// against the test CA file.
TEST(TlsCommands, FetchWithStlsAndSendInTlsThroughTheProxy) {
  TestCertificates certs;
  FakeMailWindow window;
  AccountSettings settings;
  settings.MailHost = "localhost";
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");
  settings.AccountAddress = "bob@localhost";
  settings.Pop3Security = utUseExplicitTLS;
  settings.SmtpSecurity = utUseImplicitTLS;
  settings.TlsCAFile = certs.CAFile();
  MailCommands commands{window, settings};

  TlsServer pop3(certs.Good());
  pop3.Send("+OK ready").Expect("STLS").Send("+OK").StartTLS().Expect("USER bob").Send("+OK")
      .Expect("PASS secret").Send("+OK").Expect("RETR 1").Send("+OK")
      .SendRaw("Subject: hi\r\n\r\nover TLS\r\n.\r\n").Expect("DELE 1").Send("+OK").Expect("QUIT").Send("+OK bye");
  pop3.Start();
  // The port is set only after MailCommands is built, so the fetch has to take it from the
  // settings when it runs.
  settings.Pop3Port = pop3.Port();
  commands.POP3().SetReadTimeout(5000);
  commands.Button1Click();
  EXPECT_EQ(window.memo.Lines(), std::vector<std::string>{"over TLS"});
  EXPECT_TRUE(pop3.Finish());

  TlsServer smtp(certs.Good());
  // The server starts TLS at once and scripts only the greeting and EHLO. The send is expected to
  // fail after that, so its exception is swallowed.
  smtp.StartTLS().Send("220 mail").Expect("EHLO client.example").Send("250 mail");
  smtp.Start();
  Socks5Relay relay;
  settings.ProxyVersion = svSocks5;
  settings.ProxyHost = "127.0.0.1";
  settings.ProxyPort = relay.Port();
  settings.SmtpPort = smtp.Port();
  commands.SMTP().SetReadTimeout(5000);
  commands.SMTP().SetHeloName("client.example");
  try {
    commands.Button4Click();
  } catch (const std::exception&) {
    // The dialogue past EHLO is the plain tests' business.
  }
  EXPECT_EQ(smtp.Received().empty() ? "" : smtp.Received()[0], "EHLO client.example");
  smtp.Finish();
  // The relay reports the destination it was asked for. The expected "localhost" shows that the
  // host name, not an address resolved by the client, is passed through the SOCKS proxy.
  EXPECT_EQ(relay.Finish(), "localhost:" + std::to_string(smtp.Port()));
}

// The first server has a good certificate and only the "* TLS started" line on stderr is checked;
// the RETR refusal does not matter here. The second server presents an expired certificate, so the
// handshake must be refused with status ExitStatus::Connection, the reason and the certificate's
// SHA-256 fingerprint.
TEST(TlsCommands, HeadlessShowsWhenTlsStartedAndARefusalIsAConnectionFailure) {
  TestCertificates certs;
  AccountSettings settings;
  settings.MailHost = "127.0.0.1";
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");
  settings.Pop3Security = utUseImplicitTLS;
  settings.TlsCAFile = certs.CAFile();
  HeadlessOptions options;
  options.headless = true;
  options.command = HeadlessCommand::FetchFirst;
  {
    TlsServer pop3(certs.Good());
    pop3.StartTLS().Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK")
        .Expect("RETR 1").Send("-ERR none");
    pop3.Start();
    settings.Pop3Port = pop3.Port();
    testing::internal::CaptureStderr();
    // The converter returns the text unchanged, so stderr is compared exactly as RunHeadless
    // writes it.
    RunHeadless(options, settings, "pochta", [](std::string_view text) { return std::string(text); });
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("* TLS started: TLSv1.3, TLS_"), std::string::npos) << shown;
    pop3.Finish();
  }
  TlsServer pop3(certs.Expired());
  pop3.StartTLS(false);
  pop3.Start();
  settings.Pop3Port = pop3.Port();
  testing::internal::CaptureStderr();
  const int status = RunHeadless(options, settings, "pochta", [](std::string_view text) { return std::string(text); });
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, ExitStatus::Connection);
  EXPECT_NE(shown.find("refused: expired. SHA-256 fingerprint: " + FingerprintOf(certs.Expired().certificate)),
            std::string::npos)
      << shown;
  pop3.Finish();
}

}  // namespace
