// Opening and closing a client over the in-memory transport: statuses,
// events, ownership of the transport, failures inside the open.

#include "net/IdTCPClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/IdBuffer.h"
#include "net/IdConnectionIntercept.h"
#include "net/IdException.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/FreedBytes.h"

namespace {

// The fixture's own transport is handed in only by the tests that want it. Client statuses are
// logged bare and transport statuses with a prefix, so the order of statuses and events can be
// compared as one list.
class ClientTest : public ::testing::Test {
protected:
  ClientTest() {
    client.SetHost("mail.example");
    client.SetPort(25);
    client.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
      log.push_back((sender == &client ? "" : "transport: ") + text);
    };
    client.OnConnected = [this](TIdComponent*) { log.push_back("connected"); };
    client.OnDisconnected = [this](TIdComponent*) { log.push_back("disconnected"); };
  }

  // Declared before the client, the transport outlives it. The client is destroyed while the
  // transport it points to still exists.
  FakeTransport transport;
  TIdTCPClient client;
  std::vector<std::string> log;
};

TEST_F(ClientTest, OpenAndCloseReportInOrder) {
  client.SetIOHandler(&transport);
  client.OpenSession();
  EXPECT_TRUE(client.IsConnected());
  client.CloseSession();
  // Each status comes before its event on open. On close the event falls between the two statuses.
  EXPECT_EQ(log, (std::vector<std::string>{"Connected.", "connected", "Disconnecting.", "disconnected",
                                           "Disconnected."}));
  EXPECT_FALSE(transport.connected);
  EXPECT_EQ(client.IOHandler(), &transport);  // a handed transport stays
}

TEST_F(ClientTest, OpeningTwiceFailsAndKeepsTheSession) {
  client.SetIOHandler(&transport);
  client.OpenSession();
  try {
    client.OpenSession();
    FAIL() << "opened twice";
  } catch (const EIdAlreadyConnected& e) {
    // The second open raises with this text. The session and its transport are left as they were,
    // so queued input is still read.
    EXPECT_STREQ(e.what(), "Already connected.");
  }
  transport.Queue("still here\r\n");
  EXPECT_EQ(client.ReadLine(), "still here");
}

TEST_F(ClientTest, ClosingANeverOpenedClientOnlyReports) {
  // A client that never opened still reports the full closing sequence.
  client.CloseSession();
  EXPECT_EQ(log, (std::vector<std::string>{"Disconnecting.", "disconnected", "Disconnected."}));
}

TEST_F(ClientTest, AFailureInsideTheOpenClosesTheTransportAndTravelsOn) {
  client.SetIOHandler(&transport);
  // When the OnConnected handler throws, OpenSession closes the transport and lets the exception
  // through. It gives no closing statuses and no OnDisconnected, and the transport can be opened
  // again afterwards.
  client.OnConnected = [](TIdComponent*) { throw std::runtime_error("handler says no"); };
  EXPECT_THROW(client.OpenSession(), std::runtime_error);
  EXPECT_FALSE(transport.connected);
  EXPECT_EQ(log, (std::vector<std::string>{"Connected."}));  // no OnDisconnected
  client.OnConnected = nullptr;
  client.OpenSession();  // the same transport opens again
  EXPECT_TRUE(client.IsConnected());
}

TEST_F(ClientTest, OpeningForgetsInputOfAnEarlierSession) {
  client.SetIOHandler(&transport);
  client.OpenSession();
  transport.Queue("old\r\n");
  // FillInputBuffer pulls "old" into pending input. DropConnection leaves it there, and the next
  // OpenSession must clear it along with the closed-by-peer flag.
  client.FillInputBuffer();
  client.DropConnection();
  client.OpenSession();
  EXPECT_EQ(client.PendingInput().Size(), 0);
  EXPECT_FALSE(client.ClosedByPeer());
}

TEST_F(ClientTest, APeerThatClosesFirstIsReportedAgainOnClose) {
  client.SetIOHandler(&transport);
  client.OpenSession();
  log.clear();
  // The peer's close is noticed during the read and reported as "Disconnected." then the event. A
  // later CloseSession still reports the whole closing sequence again.
  transport.QueueClose();
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  client.CloseSession();
  EXPECT_EQ(log, (std::vector<std::string>{"Disconnected.", "disconnected", "Disconnecting.", "disconnected",
                                           "Disconnected."}));
}

TEST_F(ClientTest, TheInterceptSeesConnectAndDisconnect) {
  TIdConnectionIntercept intercept;
  intercept.OnConnect = [this](TIdConnectionIntercept*) { log.push_back("intercept connect"); };
  intercept.OnDisconnect = [this](TIdConnectionIntercept*) { log.push_back("intercept disconnect"); };
  client.SetIntercept(&intercept);
  client.SetIOHandler(&transport);
  client.OpenSession();
  EXPECT_EQ(intercept.AttachedConnection(), &client);
  client.CloseSession();
  // The intercept hears of the connect before the "Connected." status, and of the disconnect after
  // "Disconnecting." but before the OnDisconnected event.
  EXPECT_EQ(log, (std::vector<std::string>{"intercept connect", "Connected.", "connected", "Disconnecting.",
                                           "intercept disconnect", "disconnected", "Disconnected."}));
}

// The transport factory is set on the class, not the client, and its lambda captures this fixture.
// The destructor clears it so it does not outlive the fixture.
class OwnedTransportTest : public ClientTest {
protected:
  OwnedTransportTest() {
    TIdTCPClient::SetTransportFactory([this] {
      auto made = std::make_unique<FakeTransport>();
      // The counter in the name shows how many transports the factory has made, so a reopen can be
      // told to have made a new one.
      made->SetName("made " + std::to_string(++madeCount));
      return made;
    });
  }
  ~OwnedTransportTest() override { TIdTCPClient::SetTransportFactory(nullptr); }
  int madeCount = 0;
};

TEST_F(OwnedTransportTest, AMadeTransportIsOwnedUntilClose) {
  client.OpenSession();
  ASSERT_NE(client.IOHandler(), nullptr);
  EXPECT_TRUE(client.OwnsTransport());
  EXPECT_EQ(client.IOHandler()->Name(), "made 1");
  EXPECT_TRUE(static_cast<bool>(client.IOHandler()->OnStatus));  // got the client's handler
  // Closing frees the made transport and clears the pointer, so the next open makes "made 2".
  client.CloseSession();
  EXPECT_EQ(client.IOHandler(), nullptr);
  EXPECT_FALSE(client.OwnsTransport());
  client.OpenSession();
  EXPECT_EQ(client.IOHandler()->Name(), "made 2");
}

TEST_F(OwnedTransportTest, ATransportMadeWithoutAStatusHandlerKeepsHavingNone) {
  // The made transport takes the client's status handler as it is at the open. A handler set later
  // does not reach it.
  client.OnStatus = nullptr;
  client.OpenSession();
  client.OnStatus = [](TIdComponent*, TIdStatus, const std::string&) {};
  EXPECT_FALSE(static_cast<bool>(client.IOHandler()->OnStatus));
}

TEST_F(OwnedTransportTest, HandingInATransportFreesTheMadeOne) {
  client.OpenSession();
  // Handing in a transport while holding a made one releases the made one. The client then owns
  // nothing.
  client.SetIOHandler(&transport);
  EXPECT_FALSE(client.OwnsTransport());
  EXPECT_EQ(client.IOHandler(), &transport);
}

TEST_F(ClientTest, ADestroyedTransportIsForgotten) {
  auto handed = std::make_unique<FakeTransport>();
  client.SetIOHandler(handed.get());
  client.OpenSession();
  // Destroying a handed-in transport clears the client's pointer to it, and the client then counts
  // as not connected.
  handed.reset();
  EXPECT_EQ(client.IOHandler(), nullptr);
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientLifetime, DestroyingAnOpenClientOnlyClosesTheTransport) {
  FakeTransport transport;
  std::vector<std::string> log;
  {
    TIdTCPClient client;
    client.SetIOHandler(&transport);
    client.OpenSession();
    // The handlers are set only after the open, so anything logged could only come from the close
    // inside the destructor. The empty log shows that destruction closes the transport silently.
    client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { log.push_back(text); };
    client.OnDisconnected = [&](TIdComponent*) { log.push_back("disconnected"); };
  }
  EXPECT_FALSE(transport.connected);
  EXPECT_TRUE(log.empty());
}

TEST(ClientPassword, AReplacedOrFreedPasswordLeavesNoBytesBehind) {
  const std::string inside = "Zq7#Vw9!x";             // in the client object itself
  const std::string apart = "Lp4$Tn8&Rk2@Ym6*Hd";      // in a buffer of its own
  const struct {
    std::string first, second;
  } cases[] = {{inside, ""}, {apart, inside}, {inside, apart}, {apart, apart + apart}};
  for (const auto& c : cases) {
    // The watch looks for both values in freed memory. No sightings after replacing and destroying
    // means neither value was left behind in memory the client gave up.
    FreedBytesWatch watch({c.first, c.second});
    auto client = std::make_unique<TIdTCPClient>();
    client->SetPassword(c.first);
    client->SetPassword(c.second);
    EXPECT_EQ(client->Password(), c.second);
    client.reset();
    EXPECT_EQ(watch.Sightings(), 0) << c.first << " then " << c.second;
  }
}

}  // namespace
