// TLS against the sandbox's Dovecot and Postfix under the sandbox's CA:
// both modes of both protocols, by the clients and by the four commands; a
// send over TLS fetched back over TLS; the bad certificates each refused
// with its reason and fingerprint, and one taken by its fingerprint; and an
// upgrade that is not offered, or stripped from the EHLO reply on the way,
// failing before anything secret leaves in plain text.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "net/IdIOHandlerTLS.h"
#include "platform/ByteText.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/support/FakeMailWindow.h"
#include "tests/support/RealServersTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/TlsServer.h"

using pochta::FormatTexts;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A relay between the client and a real server on 127.0.0.1 that records
// what the client sends and, when asked, drops STARTTLS from the server's
// EHLO reply, as a man in the middle would. One connection.
class Relay {
public:
  // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back for
  // Port(). Any failed step throws. The thread starts at once, so the relay is already waiting
  // before the client connects.
  Relay(int upstreamPort, bool stripStartTls) : upstreamPort_(upstreamPort), strip_(stripStartTls) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("relay: cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // Joining here keeps the relay thread from outliving a test that fails before calling Finish. A
  // second Finish only returns the recorded bytes, because the thread is no longer joinable and
  // the listener is already -1.
  ~Relay() { Finish(); }

  int Port() const { return port_; }
  // Ends the relay; what the client sent.
  const std::string& Finish() {
    // Run and Pump wake from poll every 50 ms to check this flag. Joining before returning
    // fromClient_ means the relay thread is no longer appending to it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return fromClient_;
  }

private:
  // Both the address and the port are put in network byte order. Port 0 asks the kernel for any
  // free port.
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }
  // send may take only part of the bytes, so the loop resends the rest. MSG_NOSIGNAL turns a
  // closed peer into a failed send instead of SIGPIPE. A zero or negative result returns false.
  static bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Waiting in 50 ms slices lets Finish end the relay even if no client ever connects. Only one
  // connection is accepted and relayed upstream.
  void Run() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_ && poll(&waiting, 1, 50) == 0) {
    }
    if (stop_) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in upstream = Loopback(upstreamPort_);
    // If the upstream connect fails, the client's socket is closed without a byte relayed, so the
    // client sees the connection end.
    if (client >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) == 0) Pump(client, server);
    if (client >= 0) close(client);
    close(server);
  }

  // Client bytes are recorded and forwarded as they come. Server bytes are held until a whole line
  // has arrived, so a STARTTLS line split across two reads is still matched. A trailing piece
  // without a line feed is never forwarded.
  void Pump(int client, int server) {
    std::string fromServer;  // an unfinished line
    char buffer[16384];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      // A timeout or error just loops back to check stop_.
      if (poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        fromClient_.append(buffer, static_cast<std::size_t>(n));
        if (!SendAll(server, {buffer, static_cast<std::size_t>(n)})) return;
      }
      if (fds[1].revents) {
        const ssize_t n = recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        fromServer.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = fromServer.find('\n')) != std::string::npos;) {
          const std::string line = fromServer.substr(0, end + 1);
          fromServer.erase(0, end + 1);
          // Only the exact continuation form is dropped. A final "250 STARTTLS" line would pass
          // through unchanged.
          if (strip_ && line == "250-STARTTLS\r\n") continue;
          if (!SendAll(client, line)) return;
        }
      }
    }
  }

  int upstreamPort_;
  bool strip_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string fromClient_;
  std::thread thread_;
};

// Implicit TLS uses the POP3S and SMTPS ports. Explicit TLS uses the plain ports, which are then
// upgraded by STLS or STARTTLS.
struct Mode {
  const char* name;
  TIdUseTLS use;
  int (RealServers::*pop3Port)() const;
  int (RealServers::*smtpPort)() const;
};

const Mode kModes[] = {
    {"implicit TLS", utUseImplicitTLS, &RealServers::Pop3sPort, &RealServers::SmtpsPort},
    {"STLS and STARTTLS", utUseExplicitTLS, &RealServers::Pop3Port, &RealServers::SmtpPort},
};

class TlsIntegration : public RealServersTest {
protected:
  template <class Client>
  void Prepare(Client& client, int port, TIdUseTLS mode) const {
    client.SetHost(servers->Host());
    client.SetPort(port);
    client.SetReadTimeout(10000);  // a silent server fails the test instead of hanging it
    client.SetUseTLS(mode);
    client.SetCAFile(servers->CAFile());
    client.SetUsername(servers->MailUser());
    client.SetPassword(servers->MailPassword());
  }

  // Fresh commands over TLS in the given mode for one case.
  void Commands(TIdUseTLS mode, int pop3Port, int smtpPort) {
    // Settings, window state and the command object are all rebuilt, so nothing from the previous
    // case carries over.
    settings = AccountSettings();
    settings.MailHost = servers->Host();
    settings.Pop3Port = pop3Port;
    settings.SmtpPort = smtpPort;
    settings.AccountUser = servers->MailUser();
    settings.AccountAddress = servers->MailAddress();
    settings.SetAccountPassword(servers->MailPassword());
    settings.MailSubject = "over TLS";
    settings.Pop3Security = mode;
    settings.SmtpSecurity = mode;
    settings.TlsCAFile = servers->CAFile();
    window.memo.Clear();
    window.labels = {};
    window.notices.clear();
    // Saved messages go to the temporary directory, where the tests look for 1.txt and 2.txt.
    window.programDirectory = saved.Path() + "/";
    commands = std::make_unique<MailCommands>(window, settings);
    commands->POP3().SetReadTimeout(10000);
    commands->SMTP().SetReadTimeout(10000);
  }

  std::string Certificate(const char* name) const {
    // The test certificates sit beside the CA file.
    return (fs::path(servers->CAFile()).parent_path() / name).string();
  }

  TempDir saved;
  FakeMailWindow window;
  AccountSettings settings;
  std::unique_ptr<MailCommands> commands;
};

TEST_F(TlsIntegration, ASendOverTlsIsFetchedBackOverTlsInEachMode) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    TIdSMTP smtp;
    Prepare(smtp, ((*servers).*mode.smtpPort)(), mode.use);
    smtp.SetAuthenticationType(atLogin);
    TIdMessage message;
    message.From().SetAddress(servers->MailAddress());
    message.Recipients().Add()->SetAddress(servers->MailAddress());
    message.SetSubject(mode.name);
    message.SetBody(pochta::StringList({"sealed both ways", ".a dotted line"}));
    smtp.OpenSession();
    // This is an ASSERT because the next lines dereference the transport.
    ASSERT_NE(smtp.TLSTransport(), nullptr);
    EXPECT_TRUE(smtp.TLSTransport()->TLSActive());
    // rfind with position 0 is a starts-with check: "TLSv1.3" yields 0 and passes, while "SSLv3"
    // yields npos and fails.
    EXPECT_EQ(smtp.TLSTransport()->TLSVersion().rfind("TLSv1.", 0), 0u) << smtp.TLSTransport()->TLSVersion();
    // Matching server.pem's fingerprint shows the session reached the sandbox server itself.
    EXPECT_EQ(smtp.TLSTransport()->PeerFingerprint(), FingerprintOf(Certificate("server.pem")));
    smtp.SendMail(message);
    smtp.CloseSession();
    // Delivery from Postfix to Dovecot is asynchronous, so the test waits for it before fetching.
    ASSERT_TRUE(servers->WaitForMessages(1, 15s));

    TIdPOP3 pop3;
    Prepare(pop3, ((*servers).*mode.pop3Port)(), mode.use);
    pop3.OpenSession();
    ASSERT_NE(pop3.TLSTransport(), nullptr);
    EXPECT_TRUE(pop3.TLSTransport()->TLSActive());
    EXPECT_EQ(pop3.MessageCount(), 1);
    TIdMessage fetched;
    ASSERT_TRUE(pop3.RetrieveMessage(1, fetched));
    EXPECT_EQ(fetched.Subject(), mode.name);
    EXPECT_EQ(fetched.Body().Lines(), (std::vector<std::string>{"sealed both ways", ".a dotted line"}));
    pop3.CloseSession();
    // Emptying the mailbox lets the next mode expect a count of exactly 1.
    servers->ClearMailbox();
  }
}

TEST_F(TlsIntegration, TheFourCommandsWorkInEachMode) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    Commands(mode.use, ((*servers).*mode.pop3Port)(), ((*servers).*mode.smtpPort)());
    for (const char* text : {"first typed", "second typed", "third typed"}) {
      window.TypeText(text);
      // Each typed text is sent as a separate message, so three wait in the mailbox.
      commands->Button4Click();
    }
    ASSERT_TRUE(servers->WaitForMessages(3, 15s));
    // Postfix may deliver them in any order: each command takes the first.
    commands->Button3Click();
    ASSERT_EQ(window.memo.Count(), 1);
    EXPECT_EQ(window.labels[0], servers->MailAddress());
    EXPECT_EQ(window.labels[3], "over TLS");
    commands->Button1Click();
    ASSERT_EQ(window.memo.Count(), 1);
    commands->Button2Click();
    // A single saved file shows that only one message was written out.
    EXPECT_TRUE(fs::exists(saved.File("1.txt")));
    EXPECT_FALSE(fs::exists(saved.File("2.txt")));
    // No wait: the fetch returned only once QUIT was answered, after the removal.
    EXPECT_EQ(servers->MessageCount(), 0u);
    // Removing the file keeps the next mode's 1.txt and 2.txt checks from seeing this one.
    fs::remove(saved.File("1.txt"));
    servers->ClearMailbox();
  }
}

TEST_F(TlsIntegration, BadCertificatesAreRefusedWithTheirReasonAndFingerprint) {
  const struct {
    const char* name;
    int (RealServers::*port)() const;
    const char* certificate;
    const char* reason;
  } cases[] = {
      {"expired", &RealServers::SmtpsExpiredPort, "expired.pem", "expired"},
      {"wrong name", &RealServers::SmtpsWrongNamePort, "wrong-name.pem",
       "name mismatch (the certificate is not for 127.0.0.1)"},
      {"unknown issuer", &RealServers::SmtpsUnknownCAPort, "unknown-issuer.pem", "unknown issuer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fingerprint is computed from the certificate file, so the refusal text can be checked
    // against it.
    const std::string fingerprint = FingerprintOf(Certificate(c.certificate));
    Commands(utUseImplicitTLS, servers->Pop3sPort(), ((*servers).*c.port)());
    window.TypeText("must not travel");
    std::string failure;
    try {
      commands->Button4Click();
    } catch (const EIdTLSCertificateError& e) {
      failure = e.what();
    }
    // The expected text is built from the same template as the refusal, with host, reason and
    // fingerprint filled in.
    EXPECT_EQ(failure, FormatTexts(IdTexts::TLSCertificateRefused, {"127.0.0.1", c.reason, fingerprint}));
    EXPECT_TRUE(window.notices.empty());  // never connected as far as the user is told

    // Its fingerprint, as the refusal showed it, takes that one certificate.
    Commands(utUseImplicitTLS, servers->Pop3sPort(), ((*servers).*c.port)());
    // This is set after Commands, since Commands resets the settings.
    settings.TlsAcceptFingerprint = fingerprint;
    window.TypeText(std::string("taken by its fingerprint: ") + c.name);
    commands->Button4Click();
    // The message arriving shows that the fingerprint let this one send through.
    ASSERT_TRUE(servers->WaitForMessages(1, 15s));
    servers->ClearMailbox();
  }
}

TEST_F(TlsIntegration, AnUpgradeNotOfferedFailsBeforeAnythingSecretIsSent) {
  // This message must still be there at the end, which shows nothing was fetched, removed or
  // delivered.
  servers->DepositMessage("Subject: kept\r\n\r\nstays\r\n");
  const struct {
    const char* name;
    bool pop3;
    int (RealServers::*port)() const;
    bool strip;
    const char* failure;
  } cases[] = {
      {"Dovecot without TLS", true, &RealServers::Pop3NoTlsPort, false, IdTexts::Pop3NoStls},
      {"Postfix without TLS", false, &RealServers::SmtpNoTlsPort, false, IdTexts::SmtpNoStartTls},
      {"STARTTLS stripped on the way", false, &RealServers::SmtpPort, true, IdTexts::SmtpNoStartTls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both ports point at the relay. Each case drives only the protocol it names.
    Relay relay(((*servers).*c.port)(), c.strip);
    Commands(utUseExplicitTLS, relay.Port(), relay.Port());
    window.TypeText("must not travel");
    std::string failure;
    try {
      if (c.pop3)
        commands->Button1Click();
      else
        commands->Button4Click();
    } catch (const EIdTLSNotOffered& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    // Finish joins the relay before its record is read. None of the login commands, envelope
    // command or typed body may appear in what the client sent.
    const std::string sent = relay.Finish();
    for (const char* secret : {"USER", "PASS", "AUTH", "MAIL FROM", "must not travel"})
      EXPECT_EQ(sent.find(secret), std::string::npos) << sent;
    // Exactly one message, the deposited one, means no POP3 removal and no SMTP delivery took
    // place.
    EXPECT_EQ(servers->MessageCount(), 1u);
  }
}

}  // namespace
