#pragma once
// The TLS transport: the socket transport (and its SOCKS proxy) with a TLS
// session over the connected socket, from the first byte (ImplicitTLS) or
// when StartTLS is called in a plain session. Everything above it reads and
// writes plain text, so the connection's line reading, intercepts and
// time-outs are the same over TLS. Until TLS starts it is the socket
// transport exactly.
//
// The server's certificate is verified against the system's trust store (and
// CAFile when set) and must name the host that was asked for (a name, or an
// address); a certificate that fails is refused with EIdTLSCertificateError,
// whose text says why and shows the certificate's SHA-256 fingerprint, unless
// that fingerprint is AcceptedFingerprint: only that one certificate is then
// taken as it is. The handshake waits no longer than ReadTimeout for each
// step, as reads do.

#include <memory>
#include <string>

#include "net/IdIOHandlerSocket.h"

// How a client uses TLS: not at all (the default), from the first byte, or
// by the protocol's upgrade command in the session (POP3 STLS, SMTP STARTTLS).
enum TIdUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseExplicitTLS };

class TIdIOHandlerTLS : public TIdIOHandlerSocket {
public:
  explicit TIdIOHandlerTLS(TIdBaseComponent* owner = nullptr);
  ~TIdIOHandlerTLS() override;

  // True: the handshake runs as soon as the connect (and proxy) is through.
  bool ImplicitTLS() const { return implicitTLS_; }
  void SetImplicitTLS(bool value) { implicitTLS_ = value; }
  // A PEM file of further trusted CAs (a private server's); empty for none.
  const std::string& CAFile() const { return caFile_; }
  void SetCAFile(const std::string& path) { caFile_ = path; }
  // Hex pairs, with or without ':', any letter case; empty for none.
  const std::string& AcceptedFingerprint() const { return acceptedFingerprint_; }
  void SetAcceptedFingerprint(const std::string& fingerprint) { acceptedFingerprint_ = fingerprint; }

  // Runs the handshake on the connected plain session. On failure the
  // transport is closed: half a handshake leaves nothing usable.
  void StartTLS();
  bool TLSActive() const;
  // Of the running session: "TLSv1.3", the cipher's name, the server
  // certificate's fingerprint as upper-case hex pairs joined by ':'.
  const std::string& TLSVersion() const { return tlsVersion_; }
  const std::string& TLSCipher() const { return tlsCipher_; }
  const std::string& PeerFingerprint() const { return peerFingerprint_; }

  void CloseTransport() override;
  void ConnectToHost(const std::string& host, int port, const std::string& localAddress, int localPort,
                     int portLow, int portHigh, int timeout) override;
  bool WaitReadable(int milliseconds) override;
  int ReceiveInto(void* buffer, int count) override;
  int SendFrom(const void* buffer, int count) override;

private:
  // OpenSSL lives in the source alone: no header of the stack names its
  // types. Client contexts are made once per CA file and kept for the
  // process, as loading the system's trust store costs more than a
  // handshake. The handshake itself verifies nothing; CheckCertificate
  // judges the result afterwards, so that a refusal can show the
  // fingerprint and an accepted fingerprint can let that one certificate in.
  struct Session;
  void EndSession();
  void Handshake();
  void CheckCertificate();

  std::unique_ptr<Session> session_;
  bool implicitTLS_ = false;
  std::string caFile_;
  std::string acceptedFingerprint_;
  std::string peerHost_;
  std::string tlsVersion_;
  std::string tlsCipher_;
  std::string peerFingerprint_;
};
