// The first fetch command against Dovecot through each SOCKS proxy of the
// sandbox, set in the account settings as a user sets it: Dante (SOCKS 4
// and 5, with and without a login), microsocks (SOCKS 5, with and without a
// login) and OpenSSH's dynamic forwarding (SOCKS 4A, the mail host's name
// resolved by the proxy). Then what the proxies refuse, with the texts the
// user sees and nothing fetched.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MailCommands.h"
#include "app/MailWindow.h"
#include "app/Settings.h"
#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdSocketHandle.h"
#include "protocols/IdPOP3.h"
#include "tests/support/RealServersTest.h"
#include "tests/support/ScriptedServer.h"

namespace {

using Text = const std::string& (RealServers::*)() const;

struct Proxy {
  TSocksVersion version;
  int (RealServers::*port)() const;
  Text user = nullptr;  // a login with the proxy's own user and password, when set
  Text password = nullptr;
  const char* mailHost = "127.0.0.1";
};

const Proxy kDante4{svSocks4, &RealServers::SocksPort};
const Proxy kDante5{svSocks5, &RealServers::SocksPort};
const Proxy kDante5Login{svSocks5, &RealServers::SocksAuthPort, &RealServers::SocksUser, &RealServers::SocksPassword};
const Proxy kMicrosocks{svSocks5, &RealServers::MicrosocksPort};
const Proxy kMicrosocksLogin{svSocks5, &RealServers::MicrosocksAuthPort, &RealServers::MicrosocksUser,
                             &RealServers::MicrosocksPassword};
const Proxy kSsh4A{svSocks4A, &RealServers::SshSocksPort, nullptr, nullptr, "localhost"};

// The text area is all that the first fetch command writes to.
class TextAreaOnly : public MailWindow {
public:
  pochta::StringList memo;

  void MemoClear() override { memo.Clear(); }
  void MemoAppendLines(const pochta::StringList& lines) override { memo.AddStrings(lines); }
  pochta::StringList MemoDisplayedLines() const override { return memo; }
  std::string MemoText() const override { return memo.Text(); }
  void SetLabelText(int, std::string_view) override {}
  void ShowNotice(std::string_view) override {}
  void ShowProgress(std::string_view) override {}
  std::string ProgramDirectory() const override { return "/nonexistent/"; }
  std::string ApplicationTitle() const override { return "Pochta"; }
};

class SocksIntegration : public RealServersTest {
protected:
  // Fresh commands and settings for one case: a failed case leaves no
  // session open for the next.
  void Through(const Proxy& proxy) {
    settings = AccountSettings();
    settings.MailHost = proxy.mailHost;
    settings.Pop3Port = servers->Pop3Port();
    settings.AccountUser = servers->MailUser();
    settings.SetAccountPassword(servers->MailPassword());
    settings.ProxyVersion = proxy.version;
    settings.ProxyHost = servers->Host();
    settings.ProxyPort = ((*servers).*proxy.port)();
    if (proxy.user) {
      settings.ProxyAuthentication = saUsernamePassword;
      settings.ProxyUser = ((*servers).*proxy.user)();
      settings.SetProxyPassword(((*servers).*proxy.password)());
    }
    window.memo.Clear();
    commands = std::make_unique<MailCommands>(window, settings);
    commands->POP3().SetReadTimeout(10000);  // a silent server fails the case instead of hanging it
  }

  TextAreaOnly window;
  AccountSettings settings;
  std::unique_ptr<MailCommands> commands;
};

TEST_F(SocksIntegration, FirstMessageIsFetchedThroughEachProxy) {
  const struct {
    const char* name;
    Proxy proxy;
  } cases[] = {
      {"Dante, SOCKS 4", kDante4},
      {"Dante, SOCKS 5", kDante5},
      {"Dante, SOCKS 5 with a login", kDante5Login},
      {"microsocks, SOCKS 5", kMicrosocks},
      {"microsocks, SOCKS 5 with a login", kMicrosocksLogin},
      {"ssh -D, SOCKS 4A", kSsh4A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    servers->DepositMessage(std::string("Subject: proxy\r\n\r\nthrough ") + c.name + "\r\n.dotted line\r\n");
    ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(5)));
    Through(c.proxy);
    // The mail host is reachable directly too: the socket's peer shows the proxy was used.
    int peerPort = 0;
    commands->POP3().OnConnected = [&](TIdComponent*) {
      const auto* transport = dynamic_cast<TIdIOHandlerSocket*>(commands->POP3().IOHandler());
      if (transport && transport->SocketHandle()) peerPort = transport->SocketHandle()->RemotePort();
    };
    commands->Button1Click();
    EXPECT_EQ(peerPort, settings.ProxyPort);
    EXPECT_EQ(window.memo.Lines(), (std::vector<std::string>{std::string("through ") + c.name, ".dotted line"}));
    EXPECT_TRUE(servers->MailboxSettlesAt(0));  // deleted once shown
    servers->ClearMailbox();
  }
}

TEST_F(SocksIntegration, RefusalsReachTheUserAndFetchNothing) {
  const auto wrongPassword = [](AccountSettings& s) { s.SetProxyPassword("wrong"); };
  const auto noLogin = [](AccountSettings& s) { s.ProxyAuthentication = saNoAuthentication; };
  const auto closedPort = [](AccountSettings& s) { s.Pop3Port = UnusedPort(); };
  const struct {
    const char* name;
    Proxy proxy;
    std::function<void(AccountSettings&)> fault;
    std::string failure;
  } cases[] = {
      {"Dante, wrong password", kDante5Login, wrongPassword, "Authentication error to socks server."},
      {"microsocks, wrong password", kMicrosocksLogin, wrongPassword, "Authentication error to socks server."},
      {"Dante wants a login", kDante5Login, noLogin, "Invalid socks authentication method."},
      {"microsocks wants a login", kMicrosocksLogin, noLogin, "Invalid socks authentication method."},
      {"Dante has no SOCKS 4A", {svSocks4A, &RealServers::SocksPort}, nullptr, "Request rejected or failed."},
      {"Dante, SOCKS 5 to a closed port", kDante5, closedPort, "Connection refused."},
      {"microsocks, SOCKS 5 to a closed port", kMicrosocks, closedPort, "Connection refused."},
  };
  servers->DepositMessage("Subject: kept\r\n\r\nstays\r\n");
  ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(5)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Through(c.proxy);
    if (c.fault) c.fault(settings);
    std::string failure;
    try {
      commands->Button1Click();
    } catch (const EIdSocksError& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(servers->MessageCount(), 1u);
  }
}

}  // namespace
