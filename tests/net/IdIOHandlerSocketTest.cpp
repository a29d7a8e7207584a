/*
 * Drives TIdIOHandlerSocket against real loopback sockets: connecting by address or by name with
 * status texts, moving bytes, end of stream, refused and unresolvable hosts, and connect
 * time-outs. A limit cuts the connect short and closes the descriptor, while no limit waits in
 * slices that yield to an anti-freeze hook. The tests also cover read waits cut into idle pieces,
 * the Nagle option, refusals on a closed transport, and local port binding, including a port range
 * scanned from its top. ScriptedServer and FullBacklogListener provide the peers.
 */
#include "net/IdIOHandlerSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <cerrno>
#include <functional>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdSocketHandle.h"
#include "tests/support/ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the monotonic clock, so changes to the wall clock cannot skew the time-out
// checks.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads until `count` bytes have come or the peer has closed; each wait is limited.
std::string ReceiveSome(TIdIOHandlerSocket& transport, std::size_t count) {
  // The loop ends at the first of three events: `count` bytes collected, a 5000 ms wait that
  // passes with nothing readable, or a receive returning 0 or less because the peer closed.
  std::string got;
  char buffer[64];
  while (got.size() < count && transport.WaitReadable(5000)) {
    const int n = transport.ReceiveInto(buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Returns the message of an exception of type E thrown by `call`, or "(no failure)" if it returns
// normally. Exceptions of any other type propagate and fail the test.
template <typename E, typename Call>
std::string FailureText(Call call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(IOHandlerSocket, ConnectsReportsAndMovesBytes) {
  const struct {
    const char* host;
    std::vector<std::string> statuses;
  } cases[] = {
      {"127.0.0.1", {"Connecting to 127.0.0.1."}},
      {"LOCALHOST", {"Resolving hostname LOCALHOST.", "Connecting to 127.0.0.1."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    ScriptedServer server;
    server.Send("+OK hello").Expect("QUIT").Send("+OK bye");
    server.Start();
    TIdIOHandlerSocket transport;
    std::vector<std::string> statuses;
    transport.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
    transport.OpenTransport();
    // The fifth and sixth arguments are the local port range (see the range test below). The last
    // one is the connect limit: 100 below is a limit in ms, and -2 waits without one.
    transport.ConnectToHost(c.host, server.Port(), "", 0, 0, 0, -1);
    EXPECT_EQ(statuses, c.statuses);
    ASSERT_TRUE(transport.TransportConnected());
    const TIdSocketHandle& handle = *transport.SocketHandle();
    EXPECT_EQ(handle.RemoteIP(), "127.0.0.1");
    EXPECT_EQ(handle.RemotePort(), server.Port());
    EXPECT_EQ(handle.IP(), "127.0.0.1");
    EXPECT_NE(handle.Port(), 0);

    // 11 is exactly the greeting plus CRLF, so the loop stops without waiting for more.
    EXPECT_EQ(ReceiveSome(transport, 11), "+OK hello\r\n");
    ASSERT_EQ(transport.SendFrom("QUIT\r\n", 6), 6);
    // The server ends its side after its last line: the rest, then 0.
    EXPECT_EQ(ReceiveSome(transport, 100), "+OK bye\r\n");
    char byte;
    // After the peer closes, the socket is readable and a receive returns 0, which is how end of
    // stream shows here.
    EXPECT_TRUE(transport.WaitReadable(5000));
    EXPECT_EQ(transport.ReceiveInto(&byte, 1), 0);
    EXPECT_TRUE(transport.TransportConnected());  // only a local close changes that
    EXPECT_TRUE(server.Finish());
  }
}

TEST(IOHandlerSocket, WaitReadableRunsOutWhenNothingComes) {
  ScriptedServer server;
  server.Stall();
  server.Start();
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -1);
  // The server accepts but sends nothing, so the 30 ms wait ends with false rather than an
  // exception.
  EXPECT_FALSE(transport.WaitReadable(30));
  EXPECT_TRUE(server.Finish());
}

TEST(IOHandlerSocket, ARefusedConnectThenAGoodOneWithTheSameTransport) {
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  try {
    transport.ConnectToHost("127.0.0.1", UnusedPort(), "", 0, 0, 0, -1);
    FAIL() << "connected to a port where nothing listens";
  } catch (const EIdSocketError& e) {
    // Connection refusals are reported with the number 10061 and the text that the exception test
    // shows for that code.
    EXPECT_EQ(e.ErrorNumber(), 10061);
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  ScriptedServer server;
  server.Send("220 ok");
  server.Start();
  // The transport is opened again after the failed attempt, and the second connect on the same
  // object must succeed.
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -1);
  EXPECT_EQ(ReceiveSome(transport, 8), "220 ok\r\n");
  EXPECT_TRUE(server.Finish());
}

TEST(IOHandlerSocket, AnUnknownHostFailsBeforeConnecting) {
  TIdIOHandlerSocket transport;
  std::vector<TIdStatus> statuses;
  transport.OnStatus = [&](TIdComponent*, TIdStatus status, const std::string&) { statuses.push_back(status); };
  transport.OpenTransport();
  EXPECT_EQ(FailureText<EIdSocketError>([&] { transport.ConnectToHost("no.such.host.invalid", 110, "", 0, 0, 0, -1); }),
            "Socket Error # 11001\r\nHost not found.");
  // The failure comes during resolution, so only the resolving status is reported and no
  // connecting status follows.
  EXPECT_EQ(statuses, std::vector<TIdStatus>{hsResolving});
}

TEST(IOHandlerSocket, ConnectTimeOutEndsPromptlyAndClosesTheDescriptor) {
  // A listener whose queue is full leaves a connect pending, so only the transport's own limit can
  // end it.
  FullBacklogListener listener;
  ASSERT_TRUE(listener.Full());
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FailureText<EIdConnectTimeout>([&] { transport.ConnectToHost("127.0.0.1", listener.Port(), "", 0, 0, 0, 100); }),
            "Connect timed out.");
  const long long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 1000);  // the kernel's own connect time-out is minutes
  EXPECT_FALSE(transport.TransportConnected());
  // F_GETFD on a closed descriptor fails with EBADF, which shows the time-out closed the socket
  // rather than leaving it open.
  EXPECT_EQ(fcntl(transport.SocketHandle()->Descriptor(), F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(IOHandlerSocket, AFailureWithinTheTimeOutComesFromTheWorker) {
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FailureText<EIdConnectException>([&] { transport.ConnectToHost("127.0.0.1", UnusedPort(), "", 0, 0, 0, 5000); }),
            "Socket Error # 10061\r\nConnection refused.");
  // A refusal that arrives inside the 5000 ms limit is passed on as soon as it happens, not when
  // the limit expires.
  EXPECT_LT(MillisecondsSince(start), 2000);
}

// Counts the yields between slices; after the first it makes room in the
// listener's queue, so the pending connect succeeds on the kernel's next try.
struct MakingRoomHook : TIdAntiFreezeBase {
  // Listener to drain on each yield; it must be set before a connect starts yielding.
  FullBacklogListener* listener = nullptr;
  int calls = 0;
  void ProcessPending() override {
    ++calls;
    listener->AcceptQueued();
  }
};

TEST(IOHandlerSocket, NoTimeOutWaitsInSlicesUntilConnected) {
  FullBacklogListener listener;
  ASSERT_TRUE(listener.Full());
  // The hook is never handed to the transport: constructing it is enough for the connect to yield
  // to it.
  MakingRoomHook hook;
  hook.listener = &listener;
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", listener.Port(), "", 0, 0, 0, -2);
  EXPECT_TRUE(transport.TransportConnected());
  EXPECT_EQ(transport.SocketHandle()->RemotePort(), listener.Port());
  EXPECT_GT(hook.calls, 2);  // a dropped handshake is retried after a second at the earliest
}

TEST(IOHandlerSocket, NoTimeOutToAListeningPortConnectsAtOnce) {
  ScriptedServer server;
  server.Send("hi");
  server.Start();
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  const Clock::time_point start = Clock::now();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -2);
  EXPECT_LT(MillisecondsSince(start), 1000);
  EXPECT_EQ(ReceiveSome(transport, 4), "hi\r\n");
  EXPECT_TRUE(server.Finish());
}

struct CallingHook : TIdAntiFreezeBase {
  std::vector<std::string> calls;
  std::function<void()> action;
  void ProcessPending() override {
    calls.push_back("pending");
    if (action) action();
  }
};

// A hook with an idle time-out makes waits return in pieces no longer than that time-out, calling
// ProcessPending between them.
TEST(IOHandlerSocket, WithAHookWaitsAreCutIntoIdlePieces) {
  ScriptedServer server;
  server.Stall().Send("late");
  server.Start();
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -1);
  CallingHook hook;
  hook.SetIdleTimeOut(20);
  EXPECT_FALSE(transport.WaitReadable(50));  // pieces of 10, 20 and 20 ms
  EXPECT_EQ(hook.calls.size(), 3u);
  // Without a limit it waits piece by piece until data comes.
  hook.calls.clear();
  // On the second idle call the server is released, so the unlimited wait (-2) ends with true once
  // "late" arrives.
  hook.action = [&] {
    if (hook.calls.size() == 2) {
      EXPECT_TRUE(server.Finish());  // ends the stall: "late" follows
    }
  };
  EXPECT_TRUE(transport.WaitReadable(-2));
  EXPECT_GE(hook.calls.size(), 2u);
}

TEST(IOHandlerSocket, UseNagleFalseSetsNoDelay) {
  for (const bool nagle : {true, false}) {
    ScriptedServer server;
    server.Start();
    TIdIOHandlerSocket transport;
    // The option must be set before connecting. Using Nagle means TCP_NODELAY is off, and turning
    // Nagle off sets TCP_NODELAY.
    transport.SetUseNagle(nagle);
    transport.OpenTransport();
    transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -1);
    int value = -1;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(transport.SocketHandle()->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_EQ(value != 0, !nagle);
    EXPECT_TRUE(server.Finish());
  }
}

TEST(IOHandlerSocket, AClosedTransportRefusesToMoveBytes) {
  TIdIOHandlerSocket transport;
  char byte = 'x';
  // Both a transport that was never opened and one closed after connecting must reject all three
  // calls: receive and send with EIdClosedSocket, waiting with EIdConnClosedGracefully.
  const auto expectClosed = [&] {
    EXPECT_FALSE(transport.TransportConnected());
    EXPECT_EQ(FailureText<EIdClosedSocket>([&] { transport.ReceiveInto(&byte, 1); }), "Disconnected.");
    EXPECT_EQ(FailureText<EIdClosedSocket>([&] { transport.SendFrom(&byte, 1); }), "Disconnected.");
    EXPECT_EQ(FailureText<EIdConnClosedGracefully>([&] { transport.WaitReadable(0); }),
              "Connection Closed Gracefully.");
  };
  expectClosed();  // never opened
  ScriptedServer server;
  server.Start();
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, -1);
  transport.CloseTransport();
  expectClosed();
  EXPECT_TRUE(server.Finish());
}

// A socket bound to a port of any local address, so that binding there fails.
class PortHolder {
public:
  // Port 0 lets the kernel choose; getsockname reads back the port actually bound, so Port() is
  // meaningful in both cases.
  explicit PortHolder(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // The address is left zeroed, so the socket binds the port on every local address.
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~PortHolder() { close(fd_); }
  bool Bound() const { return bound_; }
  int Port() const { return port_; }

private:
  int fd_ = -1;
  bool bound_ = false;
  int port_ = 0;
};

// A port taken by `holder` whose two lower neighbours are free.
int BusyTopOfFreeRange(std::unique_ptr<PortHolder>& holder) {
  // Up to 20 tries: the kernel picks a port held by `holder`, and the try succeeds only if the two
  // ports below it can be bound. The neighbour holders are temporary, so those ports are free
  // again once the check ends.
  for (int attempt = 0; attempt < 20; ++attempt) {
    holder = std::make_unique<PortHolder>(0);
    const int top = holder->Port();
    // Requiring top > 1026 keeps the lowest port of the range, top - 2, above 1024.
    if (top > 1026 && PortHolder(top - 1).Bound() && PortHolder(top - 2).Bound()) return top;
  }
  ADD_FAILURE() << "no free range found";
  return 0;
}

TEST(IOHandlerSocket, APortRangeIsScannedFromTheTop) {
  std::unique_ptr<PortHolder> holder;
  const int top = BusyTopOfFreeRange(holder);
  ScriptedServer server;
  server.Start();
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, top - 2, top, -1);
  // The range is top-2 to top and top is taken. Scanning downward from the top gives top - 1; for
  // a top of 40002 that is 40001.
  EXPECT_EQ(transport.SocketHandle()->Port(), top - 1);
  EXPECT_TRUE(server.Finish());
}

TEST(IOHandlerSocket, BindFailures) {
  std::unique_ptr<PortHolder> holder;
  const int busy = BusyTopOfFreeRange(holder);
  TIdIOHandlerSocket transport;
  transport.OpenTransport();
  TIdSocketHandle& handle = *transport.SocketHandle();
  // Each attempt takes a fresh descriptor, so one failed bind does not carry over to the next.
  const auto bindWith = [&](int port, int low, int high) {
    handle.AllocateDescriptor();
    handle.SetPort(port);
    handle.SetClientPortMin(low);
    handle.SetClientPortMax(high);
    handle.BindLocal();
  };
  // A minimum above the maximum is rejected before any bind, and the message gives the bounds in
  // the order they were set.
  EXPECT_EQ(FailureText<EIdInvalidPortRange>([&] { bindWith(0, 5000, 4000); }), "Invalid Port Range (5000 - 4000)");
  EXPECT_EQ(FailureText<EIdCanNotBindPortInRange>([&] { bindWith(0, busy, busy); }),
            "Can not bind in port range (" + std::to_string(busy) + " - " + std::to_string(busy) + ")");
  // A range of 0 to 0 means the fixed port is used; when that port is busy, a different error and
  // text are reported than for a range.
  EXPECT_EQ(FailureText<EIdCouldNotBindSocket>([&] { bindWith(busy, 0, 0); }),
            "Could not bind socket. Address and port are already in use.");
}

}  // namespace
