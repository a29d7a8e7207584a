#pragma once
// TLS fixtures: a test CA and server certificates made at test time, and a
// scripted loopback server that can start TLS in the middle of its script.
//
//   TestCertificates certs;                 // files in a TempDir of its own
//   TlsServer server(certs.Good());
//   server.Send("+OK ready").Expect("STLS").Send("+OK").StartTLS().Expect("USER bob");
//   server.Start();
//   ... client with CAFile certs.CAFile() to 127.0.0.1:server.Port() ...
//   EXPECT_TRUE(server.Finish());
//
// Lines before StartTLS() go in plain text, lines after it inside TLS. Every
// wait of the server is limited (5 s). When the script ends the server sends
// the TLS close notice (when in TLS) and closes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

class TestCertificates {
public:
  // PEM files: the certificate and its key.
  struct Identity {
    std::string certificate;
    std::string key;
  };
  TestCertificates();
  ~TestCertificates();

  // The test CA, the one to give the client as CAFile.
  const std::string& CAFile() const { return caFile_; }
  // A folder holding the test CA under its hashed name, as the system's
  // trust store keeps its CAs (for SSL_CERT_DIR).
  const std::string& CADirectory() const { return caDirectory_; }
  // For 127.0.0.1 and localhost, issued by the test CA.
  const Identity& Good() const { return good_; }
  // As Good, but its time ended an hour ago.
  const Identity& Expired() const { return expired_; }
  // Issued by the test CA for "mail.example.org" only.
  const Identity& WrongName() const { return wrongName_; }
  // For 127.0.0.1 and localhost, issued by a CA the client does not know.
  const Identity& UnknownIssuer() const { return unknownIssuer_; }

private:
  TempDir dir_;
  std::string caFile_;
  std::string caDirectory_;
  Identity good_, expired_, wrongName_, unknownIssuer_;
};

// The SHA-256 fingerprint of a PEM certificate file, hex pairs joined by ':'.
std::string FingerprintOf(const std::string& certificateFile);

class TlsServer {
public:
  explicit TlsServer(const TestCertificates::Identity& identity);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int Port() const { return port_; }

  TlsServer& Send(std::string_view line);  // the line and CR LF
  TlsServer& SendRaw(std::string_view bytes);
  TlsServer& Expect(std::string_view line);
  // The server's side of the handshake; with mustSucceed false a failure
  // (the client refusing the certificate) ends the script quietly.
  TlsServer& StartTLS(bool mustSucceed = true);
  // Reads the client's first handshake bytes, then closes.
  TlsServer& CloseInHandshake();
  // Holds the connection without a word until Finish().
  TlsServer& Stall();

  void Start();
  testing::AssertionResult Finish();
  std::vector<std::string> Received() const;

private:
  struct State;
  std::unique_ptr<State> state_;
  int port_ = 0;
};
