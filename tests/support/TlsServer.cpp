/*
 * Makes throwaway certificates with OpenSSL and runs a scripted server for one connection that can
 * switch to TLS partway through. TestCertificates generates two CAs and four leaf identities and
 * writes them as PEM files into its own TempDir. Each TlsServer builder call stores a closure over
 * the shared State; Start runs the closures in order on one thread against a single accepted
 * connection, and Finish sets the finished flag, joins, and reports the first failure. A failing
 * step throws to skip the rest of the script, and Fail keeps only the first message.
 */
#include "tests/support/TlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Bounds the wait for a connection, each socket send and receive, and Stall.
constexpr int kWaitMilliseconds = 5000;

struct Made {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Made() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
};

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) throw std::runtime_error("test certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `name`, signed by `issuer` (itself when null), valid
// from `fromHours` to `toHours` counted from now.
void Make(Made& made, const char* name, const char* altNames, const Made* issuer, long fromHours, long toHours) {
  // Version value 2 below means X.509 v3, which the extensions require.
  made.key = EVP_EC_gen("P-256");
  made.certificate = X509_new();
  X509* c = made.certificate;
  X509_set_version(c, 2);
  // A shared counter gives each certificate made in the process its own serial number.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  // Offsets are in seconds: fromHours -1 and toHours 24 make a certificate valid from an hour ago
  // until a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(c), fromHours * 3600);
  X509_gmtime_adj(X509_getm_notAfter(c), toHours * 3600);
  X509_set_pubkey(c, made.key);
  X509_NAME* subject = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509* issuerCertificate = issuer ? issuer->certificate : c;
  X509_set_issuer_name(c, X509_get_subject_name(issuerCertificate));
  // Alternative names mark a leaf (CA:FALSE plus subjectAltName); without them the certificate is
  // a CA that may sign certificates and CRLs.
  if (altNames) {
    AddExtension(c, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, issuerCertificate, NID_subject_alt_name, altNames);
  } else {
    AddExtension(c, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, issuerCertificate, NID_subject_key_identifier, "hash");
  }
  // Without an issuer the certificate is self-signed with its own key.
  X509_sign(c, issuer ? issuer->key : made.key, EVP_sha256());
}

void Write(const Made& made, const std::string& certificateFile, const std::string& keyFile) {
  FILE* f = std::fopen(certificateFile.c_str(), "w");
  PEM_write_X509(f, made.certificate);
  std::fclose(f);
  // An empty key path writes only the certificate, as for the CA files.
  if (keyFile.empty()) return;
  f = std::fopen(keyFile.c_str(), "w");
  PEM_write_PrivateKey(f, made.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

TestCertificates::TestCertificates() {
  Made ca, otherCa, good, expired, wrongName, unknown;
  // The CAs span -48 to 48 hours, covering every leaf window, including the expired one.
  Make(ca, "Pochta Test CA", nullptr, nullptr, -48, 48);
  Make(otherCa, "Unknown Test CA", nullptr, nullptr, -48, 48);
  const char* local = "DNS:localhost,IP:127.0.0.1";
  Make(good, "localhost", local, &ca, -1, 24);
  Make(expired, "localhost", local, &ca, -24, -1);
  Make(wrongName, "mail.example.org", "DNS:mail.example.org", &ca, -1, 24);
  // Same names as `good`, but signed by otherCa, which is never written to a file.
  Make(unknown, "localhost", local, &otherCa, -1, 24);
  caFile_ = dir_.File("ca.pem");
  Write(ca, caFile_, "");
  caDirectory_ = dir_.File("store");
  std::filesystem::create_directory(caDirectory_);
  char hashed[16];
  // OpenSSL's hashed-directory lookup expects files named by the 8-hex-digit subject-name hash
  // plus ".0"; "/", 8 digits, ".0" and the terminator fit in 16 bytes.
  std::snprintf(hashed, sizeof hashed, "/%08lx.0", X509_subject_name_hash(ca.certificate));
  Write(ca, caDirectory_ + hashed, "");
  const auto identity = [&](const Made& made, const std::string& name, Identity& into) {
    into = {dir_.File(name + ".pem"), dir_.File(name + ".key")};
    Write(made, into.certificate, into.key);
  };
  identity(good, "good", good_);
  identity(expired, "expired", expired_);
  identity(wrongName, "wrongname", wrongName_);
  identity(unknown, "unknown", unknownIssuer_);
}

TestCertificates::~TestCertificates() = default;

// Formats the SHA-256 digest of the first PEM certificate as uppercase hex pairs; 32 bytes give 95
// characters. An unreadable file yields an empty string.
std::string FingerprintOf(const std::string& certificateFile) {
  FILE* f = std::fopen(certificateFile.c_str(), "r");
  if (!f) return {};
  X509* certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha256(), digest, &length);
  X509_free(certificate);
  std::string text;
  char pair[4];
  for (unsigned int i = 0; i < length; ++i) {
    // Only the first pair has no leading colon; `pair` holds ":XX" and its terminator.
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

// Shared by the test thread and the server thread; the mutex guards finished and received, and
// failure is read only after the join.
struct TlsServer::State {
  SSL_CTX* context = nullptr;
  int listener = -1;
  int fd = -1;
  SSL* ssl = nullptr;
  std::vector<std::function<void(State&)>> steps;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable finishing;
  bool finished = false;
  std::string failure;
  std::vector<std::string> received;

  // Only the first failure is kept; the throw unwinds the rest of the script to Run's catch.
  void Fail(const std::string& text) {
    if (failure.empty()) failure = text;
    throw std::runtime_error(text);
  }
  void Write(std::string_view bytes) {
    if (ssl) {
      if (SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) Fail("TLS send failed");
    } else if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      Fail("send failed");
    }
  }
  // Reads byte by byte so bytes after the line, such as a TLS hello sent right after STLS, stay
  // unread for SSL_accept. The CR LF is stripped; a close or receive time-out fails with the
  // partial line.
  std::string ReadLine() {
    std::string line;
    char c;
    while (!line.ends_with("\r\n")) {
      const int n = ssl ? SSL_read(ssl, &c, 1) : static_cast<int>(recv(fd, &c, 1, 0));
      if (n <= 0) Fail("the client closed or went quiet; had \"" + line + "\"");
      line += c;
    }
    line.resize(line.size() - 2);
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(line);
    return line;
  }
  void Run() {
    // OpenSSL's own socket writes raise SIGPIPE on a client that has gone;
    // blocked on this thread only, so the client's sends are still tested.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pollfd p{listener, POLLIN, 0};
    // The failure is written without the lock; Finish reads it only after joining.
    if (poll(&p, 1, kWaitMilliseconds) != 1) {
      failure = "no connection";
      return;
    }
    fd = accept(listener, nullptr, nullptr);
    // Blocking recv, send and SSL calls on this socket give up after 5 s instead of hanging.
    timeval limit{kWaitMilliseconds / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    try {
      for (auto& step : steps) step(*this);
      // The close notice goes out only when every step succeeded.
      if (ssl) SSL_shutdown(ssl);
    } catch (const std::exception&) {
    }
    // fd is -1 after CloseInHandshake; shutting down the write side lets the client read end of
    // data.
    if (fd >= 0) shutdown(fd, SHUT_WR);
  }
};

// No thread runs yet, so steps can be added freely until Start.
TlsServer::TlsServer(const TestCertificates::Identity& identity) : state_(std::make_unique<State>()) {
  state_->context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(state_->context, identity.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(state_->context, identity.key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("test server identity");
  state_->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(state_->listener, 4) != 0)
    throw std::runtime_error("test server listen");
  getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

// Setting finished cuts a Stall short so the join returns; the SSL is freed before the socket it
// uses is closed.
TlsServer::~TlsServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->finished = true;
  }
  state_->finishing.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  SSL_free(state_->ssl);
  if (state_->fd >= 0) close(state_->fd);
  close(state_->listener);
  SSL_CTX_free(state_->context);
}

TlsServer& TlsServer::Send(std::string_view line) {
  std::string bytes = std::string(line) + "\r\n";
  state_->steps.push_back([bytes](State& s) { s.Write(bytes); });
  return *this;
}

TlsServer& TlsServer::SendRaw(std::string_view bytes) {
  state_->steps.push_back([b = std::string(bytes)](State& s) { s.Write(b); });
  return *this;
}

TlsServer& TlsServer::Expect(std::string_view line) {
  state_->steps.push_back([want = std::string(line)](State& s) {
    const std::string got = s.ReadLine();
    if (got != want) s.Fail("expected \"" + want + "\", got \"" + got + "\"");
  });
  return *this;
}

// A failed handshake always throws to end the script, but records a failure only when mustSucceed
// is set, so Finish then still succeeds.
TlsServer& TlsServer::StartTLS(bool mustSucceed) {
  state_->steps.push_back([mustSucceed](State& s) {
    s.ssl = SSL_new(s.context);
    SSL_set_fd(s.ssl, s.fd);
    if (SSL_accept(s.ssl) == 1) return;
    // Clears the error queue so that stale handshake errors do not reach later OpenSSL calls on
    // this thread.
    ERR_clear_error();
    SSL_free(s.ssl);
    s.ssl = nullptr;
    if (mustSucceed) s.Fail("TLS handshake failed");
    throw std::runtime_error("handshake refused, as the test wants");
  });
  return *this;
}

TlsServer& TlsServer::CloseInHandshake() {
  state_->steps.push_back([](State& s) {
    // One recv of up to 64 bytes is enough to see the handshake start; fd becomes -1 so Run and
    // the destructor skip it.
    char hello[64];
    if (recv(s.fd, hello, sizeof hello, 0) <= 0) s.Fail("no handshake began");
    close(s.fd);
    s.fd = -1;
  });
  return *this;
}

TlsServer& TlsServer::Stall() {
  state_->steps.push_back([](State& s) {
    // The wait ends on finished or after 5 s, whichever comes first.
    std::unique_lock<std::mutex> lock(s.mutex);
    s.finishing.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds), [&] { return s.finished; });
  });
  return *this;
}

void TlsServer::Start() {
  // A raw pointer is enough because the destructor joins the thread before state_ is destroyed.
  state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

testing::AssertionResult TlsServer::Finish() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->finished = true;
  }
  state_->finishing.notify_all();
  // Sets finished first so a pending Stall returns and the join cannot wait out the full time-out.
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->failure.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << state_->failure;
}

std::vector<std::string> TlsServer::Received() const {
  // Copied under the lock, so this can be called while the script is still running.
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}
