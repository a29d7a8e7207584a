#include "net/IdIOHandlerTLS.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "net/IdSocketHandle.h"
#include "net/IdStack.h"
#include "platform/ByteText.h"

using pochta::FormatTexts;

namespace {

int FdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// The socket stays blocking, so that sends wait in the kernel as the socket
// transport's do, while receives never block (MSG_DONTWAIT): every wait for
// input is a poll with the read time-out. Sends pass MSG_NOSIGNAL, as the
// socket service's do: a peer that has gone must not end the process with SIGPIPE.
int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = send(FdOf(bio), data, static_cast<std::size_t>(length),
                         MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = recv(FdOf(bio), data, static_cast<std::size_t>(length), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long BioControl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD:
      if (pointer) *static_cast<int*>(pointer) = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      return static_cast<long>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      (void)number;
      return 0;
  }
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "pochta socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    return m;
  }();
  return method;
}

bool IsAddress(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  if (!address) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

// The reason of the first queued OpenSSL failure, the queue emptied.
std::string QueuedReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : "protocol failure";
}

std::string Normalized(const std::string& fingerprint) {
  std::string hex;
  for (char c : fingerprint)
    if (c != ':' && c != ' ') hex += c;
  return pochta::UpperCase(hex);
}

std::string ReasonOf(long result, const std::string& host) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not valid yet";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "unknown issuer";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "name mismatch (the certificate is not for " + host + ")";
    default:
      return X509_verify_cert_error_string(result);
  }
}

// Waits for the socket as OpenSSL asked; false when the wait ran out.
bool WaitFor(int fd, int sslError, int milliseconds) {
  pollfd p{fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int n = poll(&p, 1, milliseconds > 0 ? milliseconds : -1);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // the next call reports the failure
  }
}

struct FreeContext {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<SSL_CTX, FreeContext>;

// One client context per CA file (and its time of change), made on first
// use and kept for the process: loading the system's trust store costs more
// than a handshake. A context is safe to share between connections; each
// holds a reference of its own.
SSL_CTX* SharedContext(const std::string& caFile, const std::string& host) {
  // OpenSSL is set up first, so that its clean-up at exit comes after the
  // contexts are freed.
  static const bool ready = OPENSSL_init_ssl(0, nullptr) == 1;
  static std::mutex lock;
  static std::map<std::string, ContextPointer> contexts;
  if (!ready) throw EIdTLSError(FormatTexts(IdTexts::TLSHandshakeFailed, {host, "OpenSSL cannot start"}));
  // Where OpenSSL finds the system's store belongs to the key as well.
  std::string key;
  for (const char* name : {"SSL_CERT_DIR", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    key.append(value ? value : "").append(1, '\0');
  }
  key += caFile;
  if (!caFile.empty()) {
    std::error_code ignored;
    key += '|' + std::to_string(std::filesystem::last_write_time(caFile, ignored).time_since_epoch().count());
  }
  std::lock_guard<std::mutex> guard(lock);
  ContextPointer& context = contexts[key];
  if (!context) {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made) throw EIdTLSError(FormatTexts(IdTexts::TLSHandshakeFailed, {host, QueuedReason()}));
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    // The end of the data is the protocol's to tell; a peer that closes
    // without the TLS close notice reads as closed, as a plain one does.
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(made);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(made, caFile.c_str(), nullptr) != 1) {
      ERR_clear_error();
      SSL_CTX_free(made);
      contexts.erase(key);
      throw EIdTLSError(FormatTexts(IdTexts::TLSCAFileUnreadable, {caFile}));
    }
    // The handshake always completes; the verification's result is judged
    // afterwards, so that a refusal can show the certificate's fingerprint.
    SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    context.reset(made);
  }
  SSL_CTX_up_ref(context.get());
  return context.get();
}

}  // namespace

struct TIdIOHandlerTLS::Session {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  int fd = -1;
  bool established = false;
  ~Session() {
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
};

TIdIOHandlerTLS::TIdIOHandlerTLS(TIdBaseComponent* owner) : TIdIOHandlerSocket(owner) {}

TIdIOHandlerTLS::~TIdIOHandlerTLS() { CloseTransport(); }

bool TIdIOHandlerTLS::TLSActive() const { return session_ != nullptr; }

void TIdIOHandlerTLS::EndSession() {
  session_.reset();
  tlsVersion_.clear();
  tlsCipher_.clear();
  peerFingerprint_.clear();
}

void TIdIOHandlerTLS::CloseTransport() {
  // Only a finished handshake has a close notice to send; a failed one
  // must not be touched again.
  if (session_ && session_->established && TransportConnected()) {
    // One try at the close notice; a peer that does not take it at once is
    // not waited for, so the send must not block.
    fcntl(session_->fd, F_SETFL, fcntl(session_->fd, F_GETFL) | O_NONBLOCK);
    SSL_shutdown(session_->ssl);
    ERR_clear_error();
  }
  EndSession();
  TIdIOHandlerSocket::CloseTransport();
}

void TIdIOHandlerTLS::ConnectToHost(const std::string& host, int port, const std::string& localAddress,
                                    int localPort, int portLow, int portHigh, int timeout) {
  EndSession();
  peerHost_ = host;
  TIdIOHandlerSocket::ConnectToHost(host, port, localAddress, localPort, portLow, portHigh, timeout);
  if (implicitTLS_) StartTLS();
}

void TIdIOHandlerTLS::StartTLS() {
  if (!TransportConnected()) throw EIdClosedSocket();
  if (session_) throw EIdTLSError("TLS has already started.");
  try {
    Handshake();
    CheckCertificate();
  } catch (...) {
    CloseTransport();
    throw;
  }
  ReportStatus(hsStatusText, {FormatTexts(IdTexts::TLSStarted, {tlsVersion_, tlsCipher_})});
}

void TIdIOHandlerTLS::Handshake() {
  ERR_clear_error();
  session_ = std::make_unique<Session>();
  Session& s = *session_;
  s.context = SharedContext(caFile_, peerHost_);
  s.ssl = SSL_new(s.context);
  s.fd = SocketHandle()->Descriptor();
  BIO* bio = BIO_new(SocketMethod());
  BIO_int_ctrl(bio, BIO_C_SET_FD, BIO_NOCLOSE, s.fd);
  SSL_set_bio(s.ssl, bio, bio);
  if (IsAddress(peerHost_)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), peerHost_.c_str());
  } else {
    // Server name indication; SSL_set_tlsext_host_name is a macro with a C cast.
    SSL_ctrl(s.ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(peerHost_.c_str()));
    SSL_set_hostflags(s.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(s.ssl, peerHost_.c_str());
  }
  for (;;) {
    const int result = SSL_connect(s.ssl);
    if (result == 1) {
      s.established = true;
      break;
    }
    const int error = SSL_get_error(s.ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(s.fd, error, ReadTimeout())) throw EIdReadTimeout();
      continue;
    }
    const bool closed = error == SSL_ERROR_ZERO_RETURN ||
                        (error == SSL_ERROR_SYSCALL && (errno == 0 || errno == ECONNRESET || errno == EPIPE));
    if (closed) {
      ERR_clear_error();
      throw EIdConnClosedGracefully(IdTexts::TLSClosedInHandshake);
    }
    throw EIdTLSError(FormatTexts(IdTexts::TLSHandshakeFailed, {peerHost_, QueuedReason()}));
  }
  tlsVersion_ = SSL_get_version(s.ssl);
  tlsCipher_ = SSL_get_cipher_name(s.ssl);
}

void TIdIOHandlerTLS::CheckCertificate() {
  X509* certificate = SSL_get0_peer_certificate(session_->ssl);
  if (!certificate) throw EIdTLSError(FormatTexts(IdTexts::TLSHandshakeFailed, {peerHost_, "no certificate"}));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha256(), digest, &length);
  static const char kHex[] = "0123456789ABCDEF";
  std::string fingerprint;
  for (unsigned int i = 0; i < length; ++i) {
    if (i) fingerprint += ':';
    fingerprint += kHex[digest[i] >> 4];
    fingerprint += kHex[digest[i] & 15];
  }
  peerFingerprint_ = fingerprint;
  const long result = SSL_get_verify_result(session_->ssl);
  if (result == X509_V_OK) return;
  if (!acceptedFingerprint_.empty() && Normalized(acceptedFingerprint_) == Normalized(fingerprint)) return;
  throw EIdTLSCertificateError(
      FormatTexts(IdTexts::TLSCertificateRefused, {peerHost_, ReasonOf(result, peerHost_), fingerprint}));
}

bool TIdIOHandlerTLS::WaitReadable(int milliseconds) {
  const bool noLimit = milliseconds == Wait::NoLimit || milliseconds < 0;
  // Without a limit the receive itself waits, as on a plain socket; with an
  // anti-freeze hook the wait stays here, where the hook is served.
  if (!session_ || (noLimit && !TIdAntiFreezeBase::HookInUse())) return TIdIOHandlerSocket::WaitReadable(milliseconds);
  // A readable socket may carry only TLS records of its own (session
  // tickets, half a record): true only once plain text, the close or a
  // failure is there, so that the receive after it never waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(noLimit ? 0 : milliseconds);
  for (;;) {
    char byte;
    const int n = SSL_peek(session_->ssl, &byte, 1);
    if (n > 0) return true;
    const int error = SSL_get_error(session_->ssl, n);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return true;
    int wait = Wait::NoLimit;
    if (!noLimit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    if (!TIdIOHandlerSocket::WaitReadable(wait)) return false;
  }
}

int TIdIOHandlerTLS::ReceiveInto(void* buffer, int count) {
  if (!session_) return TIdIOHandlerSocket::ReceiveInto(buffer, count);
  if (!TransportConnected()) throw EIdClosedSocket();
  for (;;) {
    int n = SSL_read(session_->ssl, buffer, count);
    if (n > 0) {
      // One call returns one record at most; what else has come fills the
      // buffer too, sparing the connection a round per record.
      while (n < count) {
        const int more = SSL_read(session_->ssl, static_cast<char*>(buffer) + n, count - n);
        if (more <= 0) {
          ERR_clear_error();
          break;
        }
        n += more;
      }
      return n;
    }
    const int error = SSL_get_error(session_->ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(session_->fd, error, ReadTimeout())) throw EIdReadTimeout();
      continue;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_SYSCALL) {
      const int saved = errno;
      ERR_clear_error();
      if (saved == 0) return 0;
      errno = saved;  // for the socket service's LastSocketError
      return -1;
    }
    throw EIdTLSError(FormatTexts(IdTexts::TLSSessionFailed, {peerHost_, QueuedReason()}));
  }
}

int TIdIOHandlerTLS::SendFrom(const void* buffer, int count) {
  if (!session_) return TIdIOHandlerSocket::SendFrom(buffer, count);
  if (!TransportConnected()) throw EIdClosedSocket();
  for (;;) {
    const int n = SSL_write(session_->ssl, buffer, count);
    if (n > 0) return n;
    const int error = SSL_get_error(session_->ssl, n);
    // A send waits without limit, as a blocking socket's does.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      WaitFor(session_->fd, error, 0);
      continue;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_SYSCALL) {
      const int saved = errno;
      ERR_clear_error();
      errno = saved;
      return saved == 0 ? 0 : -1;
    }
    throw EIdTLSError(FormatTexts(IdTexts::TLSSessionFailed, {peerHost_, QueuedReason()}));
  }
}
