// The client over real sockets against the scripted loopback server: what a
// user meets when a server answers, refuses, stalls, trickles or hangs up.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdBuffer.h"
#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdTCPClient.h"
#include "platform/StringList.h"
#include "tests/support/ScriptedServer.h"

using pochta::StringList;

namespace {

// Each test talks to a ScriptedServer on the loopback address. The log keeps status texts,
// labelled by who sent them, along with the disconnect event.
class LoopbackClient : public ::testing::Test {
protected:
  LoopbackClient() {
    client.SetHost("127.0.0.1");
    client.SetReadTimeout(5000);  // a server that goes wrong fails the test, not hangs it
    // Statuses raised by the client's transport arrive with the transport as sender, not the
    // client, which is how the two labels are told apart.
    client.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
      log.push_back((sender == &client ? "client: " : "transport: ") + text);
    };
    client.OnDisconnected = [this](TIdComponent*) { log.push_back("disconnected"); };
  }

  // The server must be started before its port is known, so the client's port is set only
  // afterwards.
  void Open(ScriptedServer& server) {
    server.Start();
    client.SetPort(server.Port());
    client.OpenSession();
  }

  TIdTCPClient client;
  std::vector<std::string> log;
};

TEST_F(LoopbackClient, StatusesComeFromTheirSenders) {
  // The same session is run with a literal address and with a name. Only the name adds a resolving
  // status before the connect.
  for (const char* host : {"127.0.0.1", "LOCALHOST"}) {
    SCOPED_TRACE(host);
    log.clear();
    ScriptedServer server;
    server.Send("220 ready");
    client.SetHost(host);
    Open(server);
    EXPECT_EQ(client.ReadLine(), "220 ready");
    client.CloseSession();
    std::vector<std::string> expected;
    if (std::string(host) == "LOCALHOST") expected.push_back("transport: Resolving hostname LOCALHOST.");
    // On CloseSession the OnDisconnected event comes between "Disconnecting." and "Disconnected.".
    for (const char* line : {"transport: Connecting to 127.0.0.1.", "client: Connected.", "client: Disconnecting.",
                             "disconnected", "client: Disconnected."})
      expected.push_back(line);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(client.IOHandler(), nullptr);  // the made transport went with the close
    EXPECT_TRUE(server.Finish());
  }
}

TEST_F(LoopbackClient, ARefusedPortThenAListeningOneWithTheSameTransport) {
  // Nothing listens on this port, so the connect is refused and surfaces as socket error 10061.
  // The transport made for the attempt stays attached and is reused by the next Open.
  client.SetPort(UnusedPort());
  try {
    client.OpenSession();
    FAIL() << "connected where nothing listens";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorNumber(), 10061);
  }
  TIdIOHandler* transport = client.IOHandler();
  ASSERT_NE(transport, nullptr);
  EXPECT_FALSE(client.IsConnected());

  ScriptedServer server;
  server.Send("220 second try");
  Open(server);
  EXPECT_EQ(client.IOHandler(), transport);
  EXPECT_EQ(client.ReadLine(), "220 second try");
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, OpeningTwiceKeepsTheFirstSession) {
  ScriptedServer server;
  // The second open raises EIdAlreadyConnected without touching the session, so the greeting
  // already sent is still there to read.
  server.Send("220 one").Expect("NOOP").Send("250 ok");
  Open(server);
  EXPECT_THROW(client.OpenSession(), EIdAlreadyConnected);
  EXPECT_EQ(client.ReadLine(), "220 one");
  EXPECT_EQ(client.SendCommand("NOOP", 250), 250);
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, ADialogueWithMultiLineReplies) {
  ScriptedServer server;
  // Lines with a dash after the code continue a reply, and the line with a space after the code
  // ends it. LastReply().Text() keeps only the text after the code, one entry per line.
  server.Send("220-mail.example ESMTP").Send("220 welcome")
      .Expect("EHLO me").Send("250-mail.example").Send("250-SIZE 1000").Send("250 AUTH LOGIN")
      .Expect("QUIT").Send("221 bye");
  Open(server);
  // ReadReply is given the codes it accepts. SendCommand takes the single code it expects and
  // returns the code received.
  EXPECT_EQ(client.ReadReply({220}), 220);
  EXPECT_EQ(client.SendCommand("EHLO me", 250), 250);
  EXPECT_EQ(client.LastReply().Text(), (StringList{"mail.example", "SIZE 1000", "AUTH LOGIN"}));
  EXPECT_EQ(client.SendCommand("QUIT", 221), 221);
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"EHLO me", "QUIT"}));
}

TEST_F(LoopbackClient, LinesStayReadableAfterThePeerHungUp) {
  ScriptedServer server;
  // The server closes after an unterminated "half", so the two full lines are still readable but
  // the third read can only return an empty line flagged as timed out.
  server.Send("+OK one").Send("+OK two").SendRaw("half").Close();
  Open(server);
  log.clear();
  EXPECT_EQ(client.ReadLine(), "+OK one");
  EXPECT_EQ(client.ReadLine(), "+OK two");
  EXPECT_EQ(client.ReadLine(), "");  // the half line never completes
  EXPECT_TRUE(client.LastLineTimedOut());
  // When the peer hangs up, the "Disconnected." status comes before the event, which is the
  // reverse of the order on CloseSession. It is reported only once.
  EXPECT_EQ(log, (std::vector<std::string>{"client: Disconnected.", "disconnected"}));
  // After the close has been noticed, both reading and writing raise EIdConnClosedGracefully.
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  EXPECT_THROW(client.WriteLine("QUIT"), EIdConnClosedGracefully);
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, ATrickledLineAndExactCountsArriveWhole) {
  ScriptedServer server;
  // The bytes arrive piece by piece, so ReadLine and ReadExact must each keep receiving until the
  // line or all ten bytes are in.
  server.Trickle("+OK slowly\r\n0123456789", 1);
  Open(server);
  EXPECT_EQ(client.ReadLine(), "+OK slowly");
  char ten[10];
  client.ReadExact(ten, 10);
  EXPECT_EQ(std::string(ten, 10), "0123456789");
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, WithoutAReadTimeoutLateBytesAndTheHangUpAreStillNoticed) {
  ScriptedServer server;  // its own time-outs end the session, so the client cannot hang
  // The server waits before sending anything. The read timeout is set to 0 only after the open, so
  // the reads below run with no client limit and still see the late bytes and the close.
  server.Stall(30).Trickle("+OK late\r\nhalf", 1).Close();
  Open(server);
  client.SetReadTimeout(0);
  log.clear();
  EXPECT_EQ(client.ReadLine(), "+OK late");
  EXPECT_EQ(client.ReadLine(), "");
  EXPECT_TRUE(client.LastLineTimedOut());
  EXPECT_EQ(log, (std::vector<std::string>{"client: Disconnected.", "disconnected"}));
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, ASilentServerRunsIntoTheReadTimeout) {
  ScriptedServer server;
  // "no end" has no terminator and the server then stays silent. The 100 ms timeout raises
  // EIdReadTimeout but keeps the connection and the six received bytes.
  server.SendRaw("no end").Stall();
  Open(server);
  client.SetReadTimeout(100);
  EXPECT_THROW(client.ReadLine(), EIdReadTimeout);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.PendingInput().Size(), 6);
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, ADotTerminatedBodyIsUndoubled) {
  ScriptedServer server;
  // In the body, "..dotted" loses one dot, the empty line is kept, and the lone "." ends the body
  // without being counted, giving 3 lines.
  server.Send("+OK").SendRaw("line\r\n..dotted\r\n\r\n.\r\n").Expect("QUIT").Send("+OK bye");
  Open(server);
  // Called without codes, ReadReply accepts the "+OK" line.
  client.ReadReply();
  StringList body;
  EXPECT_EQ(client.ReadDotTerminated(&body), 3);
  EXPECT_EQ(body, (StringList{"line", ".dotted", ""}));
  client.SendCommand("QUIT");
  EXPECT_TRUE(server.Finish());
}

TEST_F(LoopbackClient, ConnectAndReadAllTakesEverythingUntilThePeerCloses) {
  ScriptedServer server;
  // ConnectAndReadAll opens the connection itself, so the test only starts the server and sets the
  // port. It returns the raw bytes up to the peer's close.
  server.SendRaw("first part, ").Trickle("then more", 1).Close();
  server.Start();
  client.SetPort(server.Port());
  EXPECT_EQ(client.ConnectAndReadAll(), "first part, then more");
  EXPECT_EQ(log.back(), "client: Disconnected.");
  EXPECT_TRUE(server.Finish());
}

}  // namespace
