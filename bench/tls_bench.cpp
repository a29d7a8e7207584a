// Reading and sending over TLS next to a plain OpenSSL loop, the way a bulk
// TLS client such as curl moves the bytes.
//
// A peer thread (an OpenSSL server on loopback with a self-signed
// certificate, accepted by its fingerprint) sends 50 MB of 78-byte lines
// ending in "." or takes 10 MiB. The client reads them with a 64 KiB
// SSL_read loop and with a TLS TIdTCPClient's ReadDotTerminated, and sends
// them with 64 KiB SSL_write calls and with the client's WriteBytes. The
// kinds run interleaved, several rounds; the medians are compared. Goal:
// the client within 1.3x of the plain loop.
//
//   tls_bench [megabytes to read] [mebibytes to send] [rounds]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/IdTCPClient.h"
#include "tests/support/BenchTools.h"

namespace {

using bench::Median;

// Also dumps the OpenSSL error queue, then ends the whole process with status 2, even when called
// from the peer thread.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "tls_bench: %s\n", what);
  ERR_print_errors_fp(stderr);
  std::exit(2);
}

// Makes a self-signed P-256 certificate, valid from an hour ago to a day ahead, with the issuer
// set to the subject. Its fingerprint is the SHA-256 digest as uppercase hex pairs joined by
// colons: 32 bytes give 95 characters.
struct Identity {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  std::string fingerprint;
  Identity() {
    // Versions count from zero, so 2 makes an X.509 v3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    // Holds ":XX" and its terminator; the first pair is written without a colon.
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
      fingerprint += pair;
    }
  }
};

class Peer {
public:
  // The listener is opened once and reused by every Serve; ListenOnLoopback fills port_ with the
  // port it bound.
  explicit Peer(const Identity& identity) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, identity.certificate);
    SSL_CTX_use_PrivateKey(context_, identity.key);
    listener_ = bench::ListenOnLoopback(port_);
  }
  int Port() const { return port_; }

  // Sends the bytes, or (with none) reads until the client closes.
  std::thread Serve(const std::string* bytes) {
    // Each thread accepts exactly one connection. The caller must keep the Peer and *bytes alive
    // and join the thread before they go.
    return std::thread([this, bytes] {
      const int fd = accept(listener_, nullptr, nullptr);
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) Die("accept");
      if (bytes) {
        for (std::size_t done = 0; done < bytes->size();) {
          // Chunks of at most 64 KiB keep the int cast that SSL_write needs in range.
          const int chunk = static_cast<int>(std::min<std::size_t>(bytes->size() - done, 65536));
          const int n = SSL_write(ssl, bytes->data() + done, chunk);
          if (n <= 0) Die("server write");
          done += static_cast<std::size_t>(n);
        }
        // close_notify makes the plain client's SSL_read return 0, which ends its loop.
        SSL_shutdown(ssl);
      } else {
        std::vector<char> buffer(65536);
        // Ends only when the client shuts down or closes, so each send run must close its
        // connection before joining.
        while (SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size())) > 0) {
        }
      }
      SSL_free(ssl);
      close(fd);
    });
  }

private:
  SSL_CTX* context_;
  int listener_;
  int port_ = 0;
};

// The yardstick: a plain OpenSSL client on a blocking socket.
struct PlainClient {
  // The context sets no verification, so the self-signed certificate passes the handshake here.
  explicit PlainClient(int port) {
    context = SSL_CTX_new(TLS_client_method());
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) Die("connect TLS");
  }
  ~PlainClient() {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(context);
  }
  SSL_CTX* context;
  SSL* ssl;
  int fd;
};

// The inner scope shuts the connection down before join. The returned total must equal
// bytes.size(), which main checks.
std::size_t PlainRead(Peer& peer, const std::string& bytes, const Identity&) {
  std::thread server = peer.Serve(&bytes);
  std::size_t total = 0;
  {
    PlainClient client(peer.Port());
    std::vector<char> buffer(65536);
    for (int n; (n = SSL_read(client.ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
      total += static_cast<std::size_t>(n);
  }
  server.join();
  return total;
}

// The client leaves scope (shutdown and close) before join; without that, the peer would wait in
// SSL_read and join would never return.
std::size_t PlainSend(Peer& peer, const std::string& bytes, const Identity&) {
  std::thread server = peer.Serve(nullptr);
  {
    PlainClient client(peer.Port());
    for (std::size_t done = 0; done < bytes.size();) {
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 65536));
      const int n = SSL_write(client.ssl, bytes.data() + done, chunk);
      if (n <= 0) Die("write");
      done += static_cast<std::size_t>(n);
    }
  }
  server.join();
  return bytes.size();
}

// Implicit TLS shakes hands when the session opens; the peer's certificate is accepted by the
// pinned fingerprint.
void Open(TIdTCPClient& client, Peer& peer, const Identity& identity) {
  client.SetHost("127.0.0.1");
  client.SetPort(peer.Port());
  client.SetUseTLS(utUseImplicitTLS);
  client.SetAcceptedFingerprint(identity.fingerprint);
  client.OpenSession();
}

// The byte count is rebuilt from the line count, 78 bytes each plus 3 for the dot line. For 50 MB
// that gives 641025 lines, 49999953 bytes, the size of toRead.
std::size_t ClientRead(Peer& peer, const std::string& bytes, const Identity& identity) {
  std::thread server = peer.Serve(&bytes);
  std::size_t lines = 0;
  {
    TIdTCPClient client;
    Open(client, peer, identity);
    lines = static_cast<std::size_t>(client.ReadDotTerminated(nullptr));
    client.CloseSession();
  }
  server.join();
  return lines * 78 + 3;
}

// WriteBytes takes an int, so the size sent must fit one. CloseSession ends the peer's read loop
// before join.
std::size_t ClientSend(Peer& peer, const std::string& bytes, const Identity& identity) {
  std::thread server = peer.Serve(nullptr);
  {
    TIdTCPClient client;
    Open(client, peer, identity);
    client.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    client.CloseSession();
  }
  server.join();
  return bytes.size();
}

// Each line is 76 letters cycling A to Z plus CR LF, 78 bytes, and none starts with a dot. For 10
// MiB that is 134432 lines, 10485696 bytes. The dot line goes past the limit, which the extra 81
// reserved bytes cover.
std::string Lines(std::size_t bytes, bool dotTerminated) {
  std::string line;
  for (int i = 0; i < 76; ++i) line += static_cast<char>('A' + i % 26);
  line += "\r\n";
  std::string all;
  all.reserve(bytes + 81);
  while (all.size() + line.size() <= bytes) all += line;
  if (dotTerminated) all += ".\r\n";
  return all;
}


}  // namespace

int main(int argc, char** argv) {
  // strtoul and atoi give 0 for text that is not a number.
  const std::size_t readMegabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t sendMebibytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  const Identity identity;
  Peer peer(identity);
  const std::string toRead = Lines(readMegabytes * 1000 * 1000, true);
  const std::string toSend = Lines(sendMebibytes * 1024 * 1024, false);
  struct Kind {
    const char* name;
    std::size_t (*run)(Peer&, const std::string&, const Identity&);
    const std::string* bytes;
    std::vector<double> times;
  };
  // Each plain yardstick sits at an even index, directly before the client kind it judges; the
  // ratio below depends on that order.
  std::vector<Kind> kinds = {{"SSL_read 64 KiB", PlainRead, &toRead, {}},
                             {"ReadDotTerminated", ClientRead, &toRead, {}},
                             {"SSL_write 64 KiB", PlainSend, &toSend, {}},
                             {"WriteBytes", ClientSend, &toSend, {}}};
  using Clock = std::chrono::steady_clock;
  // The kinds are interleaved round by round, so drift in the machine's load spreads over all of
  // them.
  for (int round = 0; round < rounds; ++round) {
    for (Kind& kind : kinds) {
      const Clock::time_point start = Clock::now();
      const std::size_t got = kind.run(peer, *kind.bytes, identity);
      kind.times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      // A byte-count mismatch stops the run with status 1.
      if (got != kind.bytes->size()) {
        std::fprintf(stderr, "%s: %zu bytes of %zu\n", kind.name, got, kind.bytes->size());
        return 1;
      }
    }
  }
  std::printf("TLS over loopback, %d rounds, medians:\n", rounds);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const double t = Median(kinds[i].times);
    // i - i % 2 picks the yardstick of each pair: index 3 compares against 2, and the yardstick
    // rows show ratio 1.00.
    const double yardstick = Median(kinds[i - i % 2].times);
    // MB/s uses decimal megabytes, 1e6 bytes.
    std::printf("  %-18s %8.1f ms  %6.0f MB/s  ratio %.2f\n", kinds[i].name, t * 1000,
                static_cast<double>(kinds[i].bytes->size()) / t / 1e6, t / yardstick);
  }
  return 0;
}
