// The TLS transport against a loopback TLS server with certificates made
// for the test: handshake and line reading, the certificate checks and
// their texts, the fingerprint exception, a peer that closes or stalls in
// the handshake, and the upgrade of a plain session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/IdConnectionIntercept.h"
#include "net/IdException.h"
#include "net/IdIOHandlerTLS.h"
#include "net/IdSocksInfo.h"
#include "net/IdTCPClient.h"
#include "platform/Stream.h"
#include "tests/support/Socks5Relay.h"
#include "tests/support/TlsServer.h"

namespace {

// Certificates are made once: key generation and signing take a while.
const TestCertificates& Certs() {
  // A function-local static is built on first use and shared by every test after that.
  static const TestCertificates certs;
  return certs;
}

// Records what the intercept is given, in both directions.
struct Recorder {
  // Each handler reads the whole chunk without changing its size, so the data passes through
  // unchanged while its plain text is collected.
  Recorder() {
    intercept.OnReceive = [this](TIdConnectionIntercept*, pochta::Stream& stream) {
      received += stream.ReadString(static_cast<std::size_t>(stream.Size()));
    };
    intercept.OnSend = [this](TIdConnectionIntercept*, pochta::Stream& stream) {
      sent += stream.ReadString(static_cast<std::size_t>(stream.Size()));
    };
  }
  TIdConnectionIntercept intercept;
  std::string received, sent;
};

struct Client {
  // Defaults used by every test: implicit TLS, the test CA as trust anchor, and a 3000 ms read
  // limit. Status texts are recorded in order.
  explicit Client(int port, const std::string& host = "127.0.0.1") {
    client.SetHost(host);
    client.SetPort(port);
    client.SetReadTimeout(3000);
    client.SetUseTLS(utUseImplicitTLS);
    client.SetCAFile(Certs().CAFile());
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  }
  TIdTCPClient client;
  std::vector<std::string> statuses;
};

// Returns the message of the EIdException raised by OpenSession, or "no failure" if the session
// opens.
std::string Failure(TIdTCPClient& client) {
  try {
    client.OpenSession();
  } catch (const EIdException& e) {
    return e.what();
  }
  return "no failure";
}

TEST(TlsTransport, ImplicitTlsCarriesLinesBothWaysAndTheInterceptSeesPlainText) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    TlsServer server(Certs().Good());
    server.StartTLS().Send("+OK hello").Expect("PING").Send("+OK pong");
    server.Start();
    Client c(server.Port(), host);
    Recorder recorder;
    c.client.SetIntercept(&recorder.intercept);
    c.client.OpenSession();
    EXPECT_EQ(c.client.ReadLine(), "+OK hello");
    c.client.WriteLine("PING");
    EXPECT_EQ(c.client.ReadLine(), "+OK pong");
    ASSERT_NE(c.client.TLSTransport(), nullptr);
    EXPECT_TRUE(c.client.TLSTransport()->TLSActive());
    // The fingerprint is the one the peer presented during this handshake, so it must match the
    // good certificate's.
    EXPECT_EQ(c.client.TLSTransport()->PeerFingerprint(), FingerprintOf(Certs().Good().certificate));
    const std::string started = "TLS started: " + c.client.TLSTransport()->TLSVersion() + ", " +
                                c.client.TLSTransport()->TLSCipher() + ".";
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), started), c.statuses.end()) << host;
    EXPECT_EQ(c.client.TLSTransport()->TLSVersion(), "TLSv1.3");
    // The intercept sees decrypted lines, not TLS records, in both directions.
    EXPECT_EQ(recorder.received, "+OK hello\r\n+OK pong\r\n");
    EXPECT_EQ(recorder.sent, "PING\r\n");
    c.client.CloseSession();
    EXPECT_TRUE(server.Finish()) << host;
  }
}

struct RefusalCase {
  const char* name;
  // Pointer to the TestCertificates member that returns the server identity for the case, called
  // on the shared certificates below.
  const TestCertificates::Identity& (TestCertificates::*identity)() const;
  bool withCAFile;
  const char* reason;
};

TEST(TlsTransport, EachCertificateFaultIsRefusedWithItsReasonAndFingerprint) {
  const RefusalCase cases[] = {
      {"expired", &TestCertificates::Expired, true, "expired"},
      {"wrong name", &TestCertificates::WrongName, true, "name mismatch (the certificate is not for 127.0.0.1)"},
      {"unknown issuer", &TestCertificates::UnknownIssuer, true, "unknown issuer"},
      {"test CA not given", &TestCertificates::Good, false, "unknown issuer"},
  };
  for (const RefusalCase& k : cases) {
    const TestCertificates::Identity& identity = (Certs().*k.identity)();
    TlsServer server(identity);
    server.StartTLS(false).Expect("never");
    server.Start();
    Client c(server.Port());
    // Clearing the CA file removes the test CA from trust, so even the good certificate fails with
    // an unknown issuer.
    if (!k.withCAFile) c.client.SetCAFile("");
    // The refusal text names the host, the reason and the peer's SHA-256 fingerprint.
    EXPECT_EQ(Failure(c.client), "TLS certificate of 127.0.0.1 refused: " + std::string(k.reason) +
                                     ". SHA-256 fingerprint: " + FingerprintOf(identity.certificate))
        << k.name;
    EXPECT_FALSE(c.client.IsConnected()) << k.name;
    server.Finish();
    // After a refused certificate the server received nothing, so no application bytes left the
    // client.
    EXPECT_TRUE(server.Received().empty()) << k.name;
  }
}

TEST(TlsTransport, TheSystemsTrustStoreIsUsedWithoutACAFile) {
  TlsServer server(Certs().Good());
  server.StartTLS().Send("+OK trusted");
  server.Start();
  // The store's folder as OpenSSL finds it; put back afterwards.
  const char* before = std::getenv("SSL_CERT_DIR");
  const std::string saved = before ? before : "";
  // With no CA file, trust comes from the system store, which is pointed at the test CA's folder
  // through SSL_CERT_DIR.
  setenv("SSL_CERT_DIR", Certs().CADirectory().c_str(), 1);
  Client c(server.Port());
  c.client.SetCAFile("");
  std::string outcome;
  try {
    c.client.OpenSession();
    outcome = c.client.ReadLine();
  } catch (const EIdException& e) {
    outcome = e.what();
  }
  // Exceptions are caught above, so the variable is always restored before the assertions run.
  if (before) setenv("SSL_CERT_DIR", saved.c_str(), 1);
  else unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(outcome, "+OK trusted");
  c.client.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST(TlsTransport, AnAcceptedFingerprintLetsOnlyThatCertificateThrough) {
  const TestCertificates::Identity& stranger = Certs().UnknownIssuer();
  {
    TlsServer server(stranger);
    server.StartTLS().Send("+OK in");
    server.Start();
    Client c(server.Port());
    // Lower case without separators is the same fingerprint.
    std::string plain;
    // Drops the colons and lowers the case to show that the accepted fingerprint is compared
    // without regard to either.
    for (char ch : FingerprintOf(stranger.certificate))
      if (ch != ':') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    c.client.SetAcceptedFingerprint(plain);
    c.client.OpenSession();
    EXPECT_EQ(c.client.ReadLine(), "+OK in");
    c.client.CloseSession();
    EXPECT_TRUE(server.Finish());
  }
  TlsServer server(stranger);
  server.StartTLS(false);
  server.Start();
  Client c(server.Port());
  // An accepted fingerprint of another certificate does not help: the stranger is refused for its
  // issuer as usual.
  c.client.SetAcceptedFingerprint(FingerprintOf(Certs().Good().certificate));
  EXPECT_NE(Failure(c.client).find("refused: unknown issuer"), std::string::npos);
  server.Finish();
}

TEST(TlsTransport, APeerThatClosesInTheHandshakeIsAClosedConnection) {
  TlsServer server(Certs().Good());
  server.CloseInHandshake();
  server.Start();
  Client c(server.Port());
  EXPECT_THROW(
      {
        try {
          c.client.OpenSession();
        } catch (const EIdConnClosedGracefully& e) {
          EXPECT_STREQ(e.what(), "The server closed the connection during the TLS handshake.");
          throw;
        }
      },
      EIdConnClosedGracefully);
  EXPECT_TRUE(server.Finish());
}

TEST(TlsTransport, AStalledHandshakeEndsAtTheReadTimeout) {
  TlsServer server(Certs().Good());
  server.Stall();
  server.Start();
  Client c(server.Port());
  // The handshake stalls, so the 300 ms read limit ends it and the client is left disconnected.
  c.client.SetReadTimeout(300);
  EXPECT_THROW(c.client.OpenSession(), EIdReadTimeout);
  EXPECT_FALSE(c.client.IsConnected());
  server.Finish();
}

TEST(TlsTransport, WaitsInsideTlsEndInTimeWhenOnlyTlsRecordsArrive) {
  // After the handshake the server sends session tickets: the socket is
  // readable, yet no plain text comes.
  TlsServer server(Certs().Good());
  server.StartTLS().Stall();
  server.Start();
  Client c(server.Port());
  c.client.SetReadTimeout(0);
  c.client.OpenSession();
  // Session tickets keep the socket readable, yet a fill limited to 200 returns -1 instead of
  // waiting on past its limit.
  EXPECT_EQ(c.client.FillInputBuffer(false, 200, false), -1);
  c.client.SetReadTimeout(300);
  EXPECT_THROW(c.client.ReadLine(), EIdReadTimeout);
  c.client.CloseSession();
  server.Finish();
}

TEST(TlsTransport, StartTlsDropsWhatCameBeforeTheHandshake) {
  TlsServer server(Certs().Good());
  // The injected line arrives with the go-ahead, in the same read.
  server.SendRaw("+OK go ahead\r\n+OK injected\r\n").StartTLS().Send("+OK secure").Expect("NEXT");
  server.Start();
  Client c(server.Port());
  c.client.SetUseTLS(utUseExplicitTLS);
  c.client.OpenSession();
  // Explicit TLS opens in plain text; encryption starts only when StartTLS is called.
  EXPECT_FALSE(c.client.TLSTransport()->TLSActive());
  EXPECT_EQ(c.client.ReadLine(), "+OK go ahead");
  c.client.StartTLS();
  // The injected line came in the same read as the go-ahead and was buffered; StartTLS drops it,
  // so the next line is the first encrypted one.
  EXPECT_EQ(c.client.ReadLine(), "+OK secure");
  c.client.WriteLine("NEXT");
  c.client.CloseSession();
  EXPECT_TRUE(server.Finish());
}

TEST(TlsTransport, TlsRunsThroughASocksProxyAndChecksTheTargetsName) {
  TlsServer server(Certs().Good());
  server.StartTLS().Send("+OK through");
  server.Start();
  Socks5Relay relay;
  TIdIOHandlerTLS transport;
  // The proxy settings belong to this transport, which replaces the client's own through
  // SetIOHandler.
  transport.SocksInfo()->SetVersion(svSocks5);
  transport.SocksInfo()->SetHost("127.0.0.1");
  transport.SocksInfo()->SetPort(relay.Port());
  Client c(server.Port(), "localhost");
  c.client.SetIOHandler(&transport);
  c.client.OpenSession();
  EXPECT_EQ(c.client.ReadLine(), "+OK through");
  c.client.CloseSession();
  // The target's name, not an address, reaches the relay, and the certificate is checked against
  // that name.
  EXPECT_EQ(relay.Finish(), "localhost:" + std::to_string(server.Port()));
  EXPECT_TRUE(server.Finish());
}

TEST(TlsTransport, ACAFileThatCannotBeReadIsNamed) {
  TlsServer server(Certs().Good());
  server.StartTLS(false);
  server.Start();
  Client c(server.Port());
  c.client.SetCAFile("/nonexistent/ca.pem");
  // An unreadable CA file fails with a message that quotes the path.
  EXPECT_EQ(Failure(c.client), "Cannot read the CA file \"/nonexistent/ca.pem\".");
  server.Finish();
}

TEST(TlsTransport, ATlsModeNeedsATlsTransport) {
  TIdTCPClient client;
  // A plain socket transport combined with a TLS mode is refused, and the message names the
  // transport type needed.
  auto plain = std::make_unique<TIdIOHandlerSocket>();
  client.SetIOHandler(plain.get());
  client.SetHost("127.0.0.1");
  client.SetPort(1);
  client.SetUseTLS(utUseImplicitTLS);
  EXPECT_EQ(Failure(client), "TLS needs a TLS transport (TIdIOHandlerTLS).");
}

}  // namespace
