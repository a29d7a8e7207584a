// The scripted server itself, driven by a bare POSIX client, so that protocol
// tests can trust what it reports.
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A blocking client whose receives give up after five seconds.
class RawClient {
public:
  // Sets the receive time-out before connecting, so ReadAll cannot block forever on a server that
  // never closes. A failed connect is only recorded for Connected, and does not fail the test.
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(fd_); }
  bool Connected() const { return connected_; }
  // ASSERT_EQ inside a void member returns from Send only, not from the calling test. MSG_NOSIGNAL
  // makes a send to a closed peer return an error instead of raising SIGPIPE.
  void Send(const std::string& bytes) { ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // Everything up to the server's end of data (or a receive time-out).
  std::string ReadAll(int* chunks = nullptr) {
    std::string all;
    char buffer[256];
    // The loop ends on 0 (the server's orderly close) or -1 (the five-second time-out or an
    // error). In both cases the bytes gathered so far are returned.
    for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
      all.append(buffer, static_cast<std::size_t>(n));
      if (chunks) ++*chunks;
    }
    return all;
  }
  // Shuts down both directions without releasing the descriptor, so the server sees end of data
  // while the destructor still closes fd_.
  void Close() { shutdown(fd_, SHUT_RDWR); }

private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(ScriptedServer, PlaysADialogueAndRecordsWhatTheClientSent) {
  ScriptedServer server;
  // Per the expectations below, Send appends CR LF, ReadData takes lines up to a lone "." and
  // keeps the dot-stuffed "..dot" as sent, and ReadBytes(3) takes "xyz" with no line end.
  server.Send("220 ready").Expect("DATA").ReadData().ReadBytes(3).Send("250 ok");
  server.Start();
  RawClient client(server.Port());
  // Every client byte goes out in one send, so the server must split the stream by script step
  // itself.
  client.Send("DATA\r\nline 1\r\n..dot\r\n.\r\nxyz");
  EXPECT_EQ(client.ReadAll(), "220 ready\r\n250 ok\r\n");  // ends when the script does
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"DATA", "line 1\r\n..dot\r\n", "xyz"}));
  // The transcript escapes CR LF as literal backslash sequences and prefixes client lines with "C:
  // " and server lines with "S: ".
  EXPECT_NE(server.Transcript().find("C: DATA\\r\\n"), std::string::npos);
}

TEST(ScriptedServer, AMismatchFailsWithTheTranscript) {
  ScriptedServer server;
  server.Send("+OK").Expect("QUIT").Send("+OK bye");
  server.Start();
  RawClient client(server.Port());
  client.Send("QUIX\r\n");
  const testing::AssertionResult result = server.Finish();
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("expected \"QUIT\", got \"QUIX\""), std::string::npos) << message;
  EXPECT_NE(message.find("S: +OK\\r\\n"), std::string::npos) << message;
  // Only the first reply reached the client, and ReadAll ends because the server closed the
  // connection after the mismatch.
  EXPECT_EQ(client.ReadAll(), "+OK\r\n");  // the script stops at the failure
}

TEST(ScriptedServer, MisbehavesOnPurposeAndServesConnectionsInTurn) {
  ScriptedServer server;
  server.SetTimeout(2000);
  // NextConnection hands the following steps to the next accepted connection. SendRaw adds no CR
  // LF, which is why the second client reads "+OK hal" bare.
  server.Trickle("+OK\r\n", 2).NextConnection().SendRaw("+OK hal").Close().NextConnection().Expect("X");
  server.Start();
  {
    RawClient first(server.Port());
    int chunks = 0;
    EXPECT_EQ(first.ReadAll(&chunks), "+OK\r\n");
    // More than one recv chunk shows that Trickle really split the line.
    EXPECT_GT(chunks, 1);
  }
  {
    RawClient second(server.Port());
    EXPECT_EQ(second.ReadAll(), "+OK hal");
  }
  RawClient third(server.Port());
  third.Close();  // never sends the expected line
  const testing::AssertionResult result = server.Finish();
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("the client closed the connection"), std::string::npos);
}

TEST(ScriptedServer, AStallEndsWithFinish) {
  ScriptedServer server;
  // Stall holds the script until Finish. Finish still succeeds, and the later Send then goes out,
  // so ReadAll gets both lines.
  server.Send("hello").Stall().Send("late");
  server.Start();
  RawClient client(server.Port());
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(client.ReadAll(), "hello\r\nlate\r\n");
}

TEST(ScriptedServer, ASmallReceiveBufferSoonStopsTheClientsSends) {
  // The 2048 is a small receive buffer. Because the stalled server never reads, the client's sends
  // soon fill both buffers.
  ScriptedServer server(2048);
  server.Stall();
  server.Start();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int sendBuffer = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string chunk(65536, 'x');
  std::size_t total = 0;
  // Non-blocking sends repeat until send returns -1 (would block). total counts only the bytes the
  // kernel accepted into the send and receive buffers.
  for (ssize_t n; (n = send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
    total += static_cast<std::size_t>(n);
  EXPECT_LT(total, 32768u);  // a default buffer takes far more
  close(fd);
  EXPECT_TRUE(server.Finish());
}

TEST(FullBacklogListener, LeavesAConnectUnansweredUntilItAccepts) {
  FullBacklogListener listener;
  ASSERT_TRUE(listener.Full()) << "this kernel answers connects to a full queue";
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The handshake is never completed, so the non-blocking connect cannot finish at once.
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), -1);
  EXPECT_EQ(errno, EINPROGRESS);
  pollfd p{fd, POLLOUT, 0};
  // A poll return of 0 within 300 ms means the socket never became writable, so the connect stayed
  // unanswered.
  EXPECT_EQ(poll(&p, 1, 300), 0);
  close(fd);
}

}  // namespace
