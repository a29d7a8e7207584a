// The commands through a SOCKS proxy set in the account settings: the mail
// host's name goes to the proxy unresolved, the proxy login comes from the
// settings, and a proxy that stops answering ends the command in time.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "net/IdException.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Socks5Relay.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

class ProxyCommands : public ::testing::Test {
protected:
  ProxyCommands() {
    // No such host: only a proxy that takes the name can reach the server.
    settings.MailHost = "mail.invalid";
    settings.AccountUser = "bob";
    settings.SetAccountPassword("secret");
    settings.AccountAddress = "bob@mail.invalid";
    settings.ProxyVersion = svSocks5;
    settings.ProxyHost = "127.0.0.1";
  }

  FakeMailWindow window;
  AccountSettings settings;
  MailCommands commands{window, settings};
};

TEST_F(ProxyCommands, FetchAndSendGoThroughTheProxy) {
  ScriptedServer pop3;
  pop3.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK")
      .Expect("RETR 1").Send("+OK").SendRaw("Subject: hi\r\n\r\nthrough the proxy\r\n.\r\n")
      .Expect("DELE 1").Send("+OK").Expect("QUIT").Send("+OK bye");
  pop3.Start();
  Socks5Relay relay;
  settings.Pop3Port = pop3.Port();
  settings.ProxyPort = relay.Port();
  commands.POP3().SetReadTimeout(5000);  // a script out of step fails instead of hanging
  std::vector<std::string> statuses;
  commands.POP3().OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  commands.Button1Click();
  EXPECT_EQ(window.memo.Lines(), std::vector<std::string>{"through the proxy"});
  // The transport's own statuses reach the client's handler, as with a transport it makes.
  EXPECT_EQ(statuses.front(), "Connecting to 127.0.0.1.");
  EXPECT_TRUE(pop3.Finish());
  EXPECT_EQ(relay.Finish(), "mail.invalid:" + std::to_string(pop3.Port()));

  ScriptedServer smtp;
  smtp.Send("220 mail").ReadLine().Send("250 mail").Expect("RSET").Send("250 ok")
      .Expect("MAIL FROM:<bob@mail.invalid>").Send("250 ok").Expect("RCPT TO:<bob@mail.invalid>").Send("250 ok")
      .Expect("DATA").Send("354 go").ReadData().Send("250 queued").Expect("QUIT").Send("221 bye");
  smtp.Start();
  Socks5Relay smtpRelay;
  settings.SmtpPort = smtp.Port();
  settings.ProxyPort = smtpRelay.Port();
  commands.SMTP().SetReadTimeout(5000);
  commands.Button4Click();
  EXPECT_TRUE(smtp.Finish());
  EXPECT_EQ(smtpRelay.Finish(), "mail.invalid:" + std::to_string(smtp.Port()));
}

TEST_F(ProxyCommands, TheProxyLoginComesFromTheSettings) {
  ScriptedServer proxy;
  proxy.ReadBytes(3).SendRaw(Bytes({5, 2})).ReadBytes(13).SendRaw(Bytes({1, 1}));
  proxy.Start();
  settings.ProxyPort = proxy.Port();
  settings.ProxyAuthentication = saUsernamePassword;
  settings.ProxyUser = "ann";
  settings.SetProxyPassword("pw12345");
  EXPECT_THROW(commands.Button1Click(), EIdSocksAuthError);
  EXPECT_TRUE(proxy.Finish());
  EXPECT_EQ(proxy.Received(), (std::vector<std::string>{Bytes({5, 1, 2}), Bytes({1, 3}) + "ann" + "\x07" + "pw12345"}));
}

TEST_F(ProxyCommands, AProxyThatStopsAnsweringEndsTheCommand) {
  // With Timeout 0 the reads wait without limit; the negotiation has a bound of its own.
  settings.Timeout = 0;
  ASSERT_EQ(commands.ProxyReplyWait(), 60000);
  commands.SetProxyReplyWait(200);
  ScriptedServer proxy;
  proxy.Stall();
  proxy.Start();
  settings.ProxyPort = proxy.Port();
  const auto start = Clock::now();
  EXPECT_THROW(commands.Button1Click(), EIdSocksServerRespondError);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(proxy.Finish());
}

}  // namespace
