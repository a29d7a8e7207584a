/*
 * Tests the SOCKS 4, 4A and 5 negotiation of TIdSocksInfo against ScriptedServer proxies, which
 * read fixed byte counts and send scripted replies. Each test then compares the bytes the proxy
 * received and the failure text that was raised. ConnectThroughPort configures a
 * TIdIOHandlerSocket's own settings, connects through the proxy and collects whatever follows the
 * reply, so the tests can check that the negotiation takes exactly the reply and none of the
 * application's data. A FakeTransport fixture drives the negotiation directly to control send
 * sizes, reply pieces, failures and read waits. Later tests cover argument checks before
 * connecting, password bytes, who owns the settings, and a full client through a relay.
 */
#include "net/IdSocksInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdTCPClient.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/FreedBytes.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Socks5Relay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each value is truncated to a char, so 255 becomes the byte 0xFF; this lets protocol messages be
// written byte by byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// An aggregate, so a case can give only its leading fields: {svSocks4} means no authentication and
// an empty user name and password.
struct Socks {
  TSocksVersion version = svSocks5;
  TSocksAuthentication authentication = saNoAuthentication;
  std::string username{};
  std::string password{};
};

// The proxy host is always the loopback address; only the proxy port changes from test to test.
void Configure(TIdSocksInfo& info, const Socks& socks, int proxyPort) {
  info.SetVersion(socks.version);
  info.SetAuthentication(socks.authentication);
  info.SetHost("127.0.0.1");
  info.SetPort(proxyPort);
  info.SetUsername(socks.username);
  info.SetPassword(socks.password);
}

// Connects a transport through the scripted proxy to host:port and reads
// what follows the negotiation up to the proxy's close. Returns the failure
// text, or "" and the bytes in `after`. The transport is gone on return, so
// the proxy sees its close.
std::string ConnectThroughPort(int proxyPort, const Socks& socks, const std::string& host, int port,
                               std::string* after = nullptr, int readTimeout = 5000) {
  // The transport owns the SocksInfo object it returns, so configuring that object is what makes
  // ConnectToHost negotiate with the proxy.
  TIdIOHandlerSocket transport;
  Configure(*transport.SocksInfo(), socks, proxyPort);
  transport.SetReadTimeout(readTimeout);
  try {
    transport.OpenTransport();
    transport.ConnectToHost(host, port, "", 0, 0, 0, Wait::Default);
    char buffer[64];
    // Reading ends when the proxy closes (a receive of 0 or less) or when nothing arrives within 5
    // seconds; without `after`, nothing is read.
    while (after && transport.WaitReadable(5000)) {
      const int n = transport.ReceiveInto(buffer, sizeof buffer);
      if (n <= 0) break;
      after->append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const EIdException& failure) {
    // Only EIdException failures become text; any other exception propagates and fails the test.
    return failure.what();
  }
  return "";
}

std::string ConnectThrough(ScriptedServer& proxy, const Socks& socks, const std::string& host, int port,
                           std::string* after = nullptr, int readTimeout = 5000) {
  return ConnectThroughPort(proxy.Port(), socks, host, port, after, readTimeout);
}

// --- SOCKS 4 and 4A ---

TEST(SocksInfo, Socks4RequestsCarryAddressOrNameAndUserId) {
  const struct {
    const char* name;
    TSocksVersion version;
    std::string user;
    std::string host;
    int port;
    std::string request;
  } cases[] = {
      {"client-resolved, no user id", svSocks4, "", "10.0.0.1", 110, Bytes({4, 1, 0, 110, 10, 0, 0, 1, 0})},
      {"one-letter user id", svSocks4, "u", "10.0.0.1", 0x1234, Bytes({4, 1, 0x12, 0x34, 10, 0, 0, 1, 'u', 0})},
      {"name resolved by the client", svSocks4, "", "LOCALHOST", 25, Bytes({4, 1, 0, 25, 127, 0, 0, 1, 0})},
      {"4A: the proxy resolves the name", svSocks4A, "u", "ab", 25,
       Bytes({4, 1, 0, 25, 0, 0, 0, 1, 'u', 0, 'a', 'b', 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy;
    // The proxy reads exactly the request's length and grants it (second byte 90) with an 8-byte
    // reply. It then sends a line, which Send ends with CRLF as the expected `after` shows. Since
    // `after` must hold only that line, the client read all 8 reply bytes and no more.
    proxy.ReadBytes(c.request.size()).SendRaw(Bytes({0, 90, 1, 2, 3, 4, 5, 6})).Send("+OK hello");
    proxy.Start();
    std::string after;
    EXPECT_EQ(ConnectThrough(proxy, {c.version, saNoAuthentication, c.user, ""}, c.host, c.port, &after), "");
    EXPECT_EQ(after, "+OK hello\r\n");
    ASSERT_TRUE(proxy.Finish());
    // Received has one entry per ReadBytes step, so a single entry equal to the request proves
    // every byte went out as expected.
    EXPECT_EQ(proxy.Received(), std::vector<std::string>{c.request});
  }
}

TEST(SocksInfo, Socks4RepliesDecideByTheirSecondByte) {
  // Only the second byte of the 8-byte reply decides: 90 grants, 91 to 93 have their own texts,
  // and anything else is unknown. A reply cut off after 3 bytes fails as a graceful close instead
  // of waiting for more.
  const struct {
    std::string reply;
    bool trickle;
    const char* failure;
  } cases[] = {
      {Bytes({0, 90, 0, 0, 0, 0, 0, 0}), true, ""},  // one byte at a time: read in full
      {Bytes({0, 91, 0, 0, 0, 0, 0, 0}), false, "Request rejected or failed."},
      {Bytes({0, 92, 0, 0, 0, 0, 0, 0}), false, "Request rejected because SOCKS server cannot connect."},
      {Bytes({0, 93, 0, 0, 0, 0, 0, 0}), false,
       "Request rejected because the client program and identd report different user-ids."},
      {Bytes({4, 0, 0, 0, 0, 0, 0, 0}), false, "Unknown socks error."},
      {Bytes({0, 90, 0}), false, "Connection Closed Gracefully."},  // closed inside the reply: no loop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ScriptedServer proxy;
    proxy.ReadBytes(9);
    if (c.trickle)
      proxy.Trickle(c.reply);
    else
      proxy.SendRaw(c.reply);
    // Closing after the reply makes the short-reply case end with a close rather than a read
    // timeout.
    proxy.Close();
    proxy.Start();
    EXPECT_EQ(ConnectThrough(proxy, {svSocks4}, "10.0.0.1", 110), c.failure);
    EXPECT_TRUE(proxy.Finish());
  }
}

// --- SOCKS 5 ---

TEST(SocksInfo, Socks5SendsTheNameAndSkipsTheBoundAddressByItsType) {
  // Version 5, connect 1, reserved 0, address type 3 (domain name), length 2, "ab", then port 25
  // as 0 25.
  const std::string request = Bytes({5, 1, 0, 3, 2, 'a', 'b', 0, 25});
  const struct {
    // The bound address in each reply is skipped by a length taken from its type: 4 bytes for
    // IPv4, a length byte plus that many bytes for a name, and 16 for IPv6, each followed by the
    // 2-byte port.
    const char* name;
    std::string reply;
    bool trickle;
  } cases[] = {
      {"IPv4", Bytes({5, 0, 0, 1, 10, 0, 0, 1, 0, 25}), false},
      {"IPv4 in pieces", Bytes({5, 0, 0, 1, 10, 0, 0, 1, 0, 25}), true},
      {"domain name of 4 bytes", Bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 25}), false},
      {"IPv6", Bytes({5, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 25}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy;
    // The 3-byte method offer is 5 1 0, one method with no authentication, and the proxy picks
    // method 0.
    proxy.ReadBytes(3).SendRaw(Bytes({5, 0})).ReadBytes(request.size());
    if (c.trickle)
      proxy.Trickle(c.reply);
    else
      proxy.SendRaw(c.reply);
    proxy.Send("220 ready");
    proxy.Start();
    std::string after;
    EXPECT_EQ(ConnectThrough(proxy, {svSocks5}, "ab", 25, &after), "");
    // The application's data starts right after the bound port.
    EXPECT_EQ(after, "220 ready\r\n");
    ASSERT_TRUE(proxy.Finish());
    EXPECT_EQ(proxy.Received(), (std::vector<std::string>{Bytes({5, 1, 0}), request}));
  }
}

TEST(SocksInfo, Socks5LogsInWithUserAndPassword) {
  ScriptedServer proxy;
  // With a login, the offer is 5 1 2 and the proxy picks 2. The login message is 12 bytes:
  // subversion 1, length 3, "bob", length 6, "secret". It is accepted with 1 0, and the connect
  // request for "host" that follows is 11 bytes.
  proxy.ReadBytes(3).SendRaw(Bytes({5, 2})).ReadBytes(12).SendRaw(Bytes({1, 0})).ReadBytes(11);
  proxy.Trickle(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 110})).Send("+OK");
  proxy.Start();
  std::string after;
  EXPECT_EQ(ConnectThrough(proxy, {svSocks5, saUsernamePassword, "bob", "secret"}, "host", 110, &after), "");
  EXPECT_EQ(after, "+OK\r\n");
  ASSERT_TRUE(proxy.Finish());
  EXPECT_EQ(proxy.Received(),
            (std::vector<std::string>{Bytes({5, 1, 2}), Bytes({1, 3, 'b', 'o', 'b', 6, 's', 'e', 'c', 'r', 'e', 't'}),
                                      Bytes({5, 1, 0, 3, 4, 'h', 'o', 's', 't', 0, 110})}));
}

TEST(SocksInfo, Socks5FailuresRaiseTheirOwnText) {
  const std::string request = Bytes({5, 1, 0, 3, 2, 'a', 'b', 0, 25});
  // Each script follows the method offer; the login is offered where a case says so.
  const struct {
    // When a login is offered, a proxy choosing method 0 is refused; without one, method 255 is
    // refused. Both give the same text.
    const char* failure;
    bool login;
    // Runs after the proxy has read the 3-byte offer, which is 5 1 0 or 5 1 2 depending on the
    // login.
    std::function<void(ScriptedServer&)> script;
  } cases[] = {
      {"Invalid socks authentication method.", true, [](ScriptedServer& p) { p.SendRaw(Bytes({5, 0})); }},
      {"Invalid socks authentication method.", false, [](ScriptedServer& p) { p.SendRaw(Bytes({5, 255})); }},
      {"Authentication error to socks server.", true,
       [](ScriptedServer& p) { p.SendRaw(Bytes({5, 2})).ReadBytes(5).SendRaw(Bytes({1, 1})); }},
      {"Socks server did not respond.", false, [](ScriptedServer& p) { p.Close(); }},
      // Every answer carries the version of its step, 5 or 1 for the login;
      // after one in another version nothing more is sent.
      {"Socks server did not respond.", false, [](ScriptedServer& p) { p.SendRaw(Bytes({4, 0})).ExpectClosed(); }},
      {"Socks server did not respond.", true,
       [](ScriptedServer& p) { p.SendRaw(Bytes({5, 2})).ReadBytes(5).SendRaw(Bytes({5, 0})).ExpectClosed(); }},
      {"General SOCKS server failure.", false,
       [&](ScriptedServer& p) {
         // A connect reply whose version byte is 4 is reported as a general failure, not as a
         // missing response.
         p.SendRaw(Bytes({5, 0})).ReadBytes(request.size()).SendRaw(Bytes({4, 0, 0, 1, 10, 0, 0, 1, 0, 25}));
       }},
      {"Socks server did not respond.", true,
       [](ScriptedServer& p) { p.SendRaw(Bytes({5, 2})).ReadBytes(5).SendRaw(Bytes({1})).Close(); }},
      {"Socks server did not respond.", false,
       [&](ScriptedServer& p) { p.SendRaw(Bytes({5, 0})).ReadBytes(request.size()).SendRaw(Bytes({5, 0, 0})).Close(); }},
      {"Socks server did not respond.", false,  // closed inside the bound address
       [&](ScriptedServer& p) {
         // The reply stops after "ho" inside a 4-byte name, so a short read while skipping the
         // bound address also counts as no response.
         p.SendRaw(Bytes({5, 0})).ReadBytes(request.size()).SendRaw(Bytes({5, 0, 0, 3, 4, 'h', 'o'})).Close();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ScriptedServer proxy;
    proxy.ReadBytes(3);
    c.script(proxy);
    proxy.Start();
    // User "u" and password "p" make the login message 5 bytes long (1 + 1 + 1 + 1 + 1), which is
    // the count the scripts read.
    const Socks socks{svSocks5, c.login ? saUsernamePassword : saNoAuthentication, "u", "p"};
    EXPECT_EQ(ConnectThrough(proxy, socks, "ab", 25), c.failure);
    EXPECT_TRUE(proxy.Finish());
  }
}

TEST(SocksInfo, Socks5ReplyCodesAndUnknownAddressTypes) {
  // The reply's second byte is the status: codes 1 to 8 have their own texts and any other code is
  // unknown. Address types 2 and 0 have no defined length, so the negotiation stops rather than
  // skip a guessed count of bytes.
  const std::string request = Bytes({5, 1, 0, 3, 2, 'a', 'b', 0, 25});
  const struct {
    int code;
    int addressType;
    const char* failure;
  } cases[] = {
      {1, 1, "General SOCKS server failure."},
      {2, 1, "Connection not allowed by ruleset."},
      {3, 1, "Network unreachable."},
      {4, 1, "Host unreachable."},
      {5, 1, "Connection refused."},
      {6, 1, "TTL expired."},
      {7, 1, "Command not supported."},
      {8, 1, "Address type not supported."},
      {9, 1, "Unknown socks error."},
      {255, 1, "Unknown socks error."},
      // A type of unknown length: no guessed count of bytes is skipped.
      {0, 2, "Unknown address type 2 in the socks server's reply."},
      {0, 0, "Unknown address type 0 in the socks server's reply."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    ScriptedServer proxy;
    proxy.ReadBytes(3).SendRaw(Bytes({5, 0})).ReadBytes(request.size());
    proxy.SendRaw(Bytes({5, c.code, 0, c.addressType, 10, 0, 0, 1, 0, 25}));
    proxy.Start();
    EXPECT_EQ(ConnectThrough(proxy, {svSocks5}, "ab", 25), c.failure);
    EXPECT_TRUE(proxy.Finish());
  }
}

// --- What is refused before the proxy is even reached ---

TEST(SocksInfo, UnfitNamesAndPortsAreRefusedBeforeConnecting) {
  // One byte more than a one-byte length field can express.
  const std::string longText(256, 'x');
  // The explicit length keeps the NUL inside the string instead of ending it there.
  const std::string withNul("a\0b", 3);
  const struct {
    Socks socks;
    std::string host;
    int port;
    const char* failure;
  } cases[] = {
      // A 256-byte name would go out with the length byte 0.
      {{svSocks5}, longText, 25, "The SOCKS destination host name is longer than 255 bytes."},
      {{svSocks5}, withNul, 25, "The SOCKS destination host name holds a NUL byte."},
      {{svSocks4A}, longText, 25, "The SOCKS destination host name is longer than 255 bytes."},
      {{svSocks4A}, withNul, 25, "The SOCKS destination host name holds a NUL byte."},
      // With 4A, the user "a", NUL, "b" would name the host "b".
      {{svSocks4A, saNoAuthentication, withNul}, "ab", 25, "The SOCKS user name holds a NUL byte."},
      {{svSocks4, saNoAuthentication, withNul}, "10.0.0.1", 25, "The SOCKS user name holds a NUL byte."},
      {{svSocks4, saNoAuthentication, longText}, "10.0.0.1", 25, "The SOCKS user name is longer than 255 bytes."},
      {{svSocks5, saUsernamePassword, longText, "p"}, "ab", 25, "The SOCKS user name is longer than 255 bytes."},
      {{svSocks5, saUsernamePassword, withNul, "p"}, "ab", 25, "The SOCKS user name holds a NUL byte."},
      {{svSocks5, saUsernamePassword, "u", longText}, "ab", 25, "The SOCKS password is longer than 255 bytes."},
      {{svSocks5, saUsernamePassword, "u", withNul}, "ab", 25, "The SOCKS password holds a NUL byte."},
      {{svSocks5}, "ab", 65536 + 25, "The SOCKS destination port is outside 0 to 65535."},
      {{svSocks4}, "10.0.0.1", -1, "The SOCKS destination port is outside 0 to 65535."},
  };
  // Nothing listens there: a connect would fail with "Connection refused".
  const int nowhere = UnusedPort();
  // Each case must fail with the check's text rather than "Connection refused", which shows the
  // checks run before any connect to `nowhere`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(ConnectThroughPort(nowhere, c.socks, c.host, c.port), c.failure);
    // One class for every argument refused before connecting.
    TIdSocksInfo info;
    Configure(info, c.socks, nowhere);
    // Called on a bare settings object, the same checks raise EIdUnsafeCommandArgument.
    EXPECT_THROW(info.CheckRequest(c.host, c.port), EIdUnsafeCommandArgument);
  }
  // 255 bytes fit.
  ScriptedServer proxy;
  // 4 + 1 + 255 + 2 = 262 bytes: version, command, reserved and type, then the length byte 255,
  // the name, and the 2-byte port.
  proxy.ReadBytes(3).SendRaw(Bytes({5, 0})).ReadBytes(4 + 1 + 255 + 2).SendRaw(Bytes({5, 0, 0, 1, 1, 2, 3, 4, 5, 6}));
  proxy.Start();
  EXPECT_EQ(ConnectThrough(proxy, {svSocks5}, std::string(255, 'h'), 25), "");
  EXPECT_TRUE(proxy.Finish());
}

// --- The transport underneath: pieces, failures, time-outs ---

class SocksOverFake : public ::testing::Test {
protected:
  // The fake is connected first so the negotiation's sends and receives meet an open transport.
  // SetProxyTransport links the settings to it without a TIdIOHandlerSocket.
  SocksOverFake() {
    fake.ConnectToHost("", 0, "", 0, 0, 0, 0);
    socks.SetProxyTransport(&fake);
  }
  // Returns the failure text of one negotiation for "ab":25, or "" when it succeeds.
  std::string Failure(TSocksVersion version) {
    socks.SetVersion(version);
    try {
      socks.ConnectThroughProxy("ab", 25);
    } catch (const EIdException& failure) {
      return failure.what();
    }
    return "";
  }
  FakeTransport fake;
  TIdSocksInfo socks;
};

TEST_F(SocksOverFake, SendsLoopUntilEveryByteIsTakenAndRepliesComeInPieces) {
  // Each send takes only one byte, so receiving the whole request proves the sender loops until
  // every byte is taken.
  fake.sendLimit = 1;
  // The pieces are the method choice 5 0, then the connect reply 5 0 0 3 2 "hi" 0 25 split into
  // several receives, then "+OK" as application data.
  for (const std::string& piece : {Bytes({5}), Bytes({0}), Bytes({5, 0}), Bytes({0, 3, 2}), std::string("h"),
                                   std::string("i"), Bytes({0}), Bytes({25}), std::string("+OK")})
    fake.Queue(piece);
  EXPECT_EQ(Failure(svSocks5), "");
  // The offer 5 1 0 followed by the connect request for "ab":25.
  EXPECT_EQ(fake.sent, Bytes({5, 1, 0, 5, 1, 0, 3, 2, 'a', 'b', 0, 25}));
  // Nothing of the application's data was taken.
  ASSERT_FALSE(fake.receives.empty());
  // The piece after the port is still queued, so the reader stopped exactly at the reply's end.
  EXPECT_EQ(fake.receives.front().bytes, "+OK");
}

TEST_F(SocksOverFake, FailedReceivesAreSocketErrorsNeverCountedBytes) {
  // One byte arrives, then the receive fails with ECONNRESET. In SOCKS 4 this surfaces as an
  // EIdSocketError with 10054, the number the stack's table gives ECONNRESET, rather than as a
  // short reply.
  fake.Queue(std::string("\x00", 1));
  fake.QueueFailure(ECONNRESET);
  socks.SetVersion(svSocks4);
  try {
    socks.NegotiateSocks4("10.0.0.1", 25);
    ADD_FAILURE() << "no failure";
  } catch (const EIdSocketError& failure) {
    EXPECT_EQ(failure.ErrorNumber(), 10054);
  }
  // SOCKS 5 says the proxy did not respond.
  fake.receives.clear();
  fake.QueueFailure(ECONNRESET);
  EXPECT_EQ(Failure(svSocks5), "Socks server did not respond.");
}

TEST_F(SocksOverFake, EachReceiveWaitsTheTransportsReadTimeout) {
  // Each receive waits with the transport's read timeout. With 300 ms and nothing queued, the
  // negotiation fails with "Read Timeout" after exactly one wait.
  fake.SetReadTimeout(300);
  EXPECT_EQ(Failure(svSocks4A), "Read Timeout");  // nothing queued: nothing arrives in time
  EXPECT_EQ(fake.waits, std::vector<int>{300});
  // A read timeout of 0 becomes a single wait with Wait::NoLimit, and the empty queue then ends as
  // no response in SOCKS 5.
  fake.SetReadTimeout(0);
  fake.waits.clear();
  EXPECT_EQ(Failure(svSocks5), "Socks server did not respond.");
  EXPECT_EQ(fake.waits, std::vector<int>{Wait::NoLimit});
}

TEST_F(SocksOverFake, SendFailuresPropagateUnchanged) {
  // A send returning -1 with EPIPE raises EIdSocketError as it is.
  fake.sendResults = {-1};
  fake.sendError = EPIPE;
  try {
    socks.SetVersion(svSocks5);
    socks.ConnectThroughProxy("ab", 25);
    ADD_FAILURE() << "no failure";
  } catch (const EIdSocketError&) {
  }
  // A send that takes 0 bytes is treated as the peer closing.
  fake.sendResults = {0};
  EXPECT_EQ(Failure(svSocks4A), "Connection Closed Gracefully.");
}

// --- Settings, ownership and the transport ---

TEST(SocksInfo, ThePasswordLeavesNoBytesBehindWhenSentCopiedReplacedOrFreed) {
  for (const std::string password : {"Zq7#Vw9!x", "Lp4$Tn8&Rk2@Ym6*Hd"}) {
    SCOPED_TRACE(password.size());
    ScriptedServer proxy;
    // 4 + size counts subversion, two length bytes and user "u" around the password; the last 9
    // bytes are the connect request for "ab".
    proxy.ReadBytes(3).SendRaw(Bytes({5, 2})).ReadBytes(4 + password.size()).SendRaw(Bytes({1, 0})).ReadBytes(9);
    proxy.SendRaw(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 25}));
    proxy.Start();
    const Socks socks{svSocks5, saUsernamePassword, "u", password};
    // The watch starts before the connect, copy, replacement and frees below, and it must report
    // no sightings at the end.
    FreedBytesWatch watch({password});
    EXPECT_EQ(ConnectThrough(proxy, socks, "ab", 25), "");
    auto settings = std::make_unique<TIdSocksInfo>();
    settings->SetPassword(password);
    auto copy = std::make_unique<TIdSocksInfo>();
    copy->Assign(*settings);
    settings->SetPassword("");
    settings.reset();
    copy.reset();
    EXPECT_EQ(watch.Sightings(), 0);
    EXPECT_TRUE(proxy.Finish());
  }
}

// A fresh object has no SOCKS version, no authentication, empty strings, the port 1080 and no
// transport.
TEST(SocksInfo, DefaultsAndAssignment) {
  TIdSocksInfo a;
  EXPECT_EQ(a.Version(), svNoSocks);
  EXPECT_EQ(a.Authentication(), saNoAuthentication);
  EXPECT_EQ(a.Host(), "");
  EXPECT_EQ(a.Port(), 1080);
  EXPECT_EQ(a.Username(), "");
  EXPECT_EQ(a.Password(), "");
  EXPECT_EQ(a.ProxyTransport(), nullptr);
  // With svNoSocks, ConnectThroughProxy returns at once, so it needs no transport.
  a.ConnectThroughProxy("ab", 25);  // off: nothing to do, no transport needed

  FakeTransport fake;
  TIdSocksInfo b;
  b.SetProxyTransport(&fake);
  a.SetVersion(svSocks5);
  a.SetAuthentication(saUsernamePassword);
  a.SetHost("proxy");
  a.SetPort(1081);
  a.SetUsername("u");
  a.SetPassword("p");
  // Assign copies every setting but keeps b's own transport link.
  b.Assign(a);
  EXPECT_EQ(b.Version(), svSocks5);
  EXPECT_EQ(b.Authentication(), saUsernamePassword);
  EXPECT_EQ(b.Host(), "proxy");
  EXPECT_EQ(b.Port(), 1081);
  EXPECT_EQ(b.Username(), "u");
  EXPECT_EQ(b.Password(), "p");
  EXPECT_EQ(b.ProxyTransport(), &fake);  // the link is no setting
  try {
    // Assigning from an object that is not a TIdSocksInfo raises AssignError naming both classes.
    b.Assign(fake);
    ADD_FAILURE() << "no failure";
  } catch (const pochta::AssignError& failure) {
    EXPECT_STREQ(failure.what(), "Cannot assign a FakeTransport to a TIdSocksInfo");
  }
}

TEST(SocksInfo, TransportHoldsOwnSettingsOrRefersToOwnedOnes) {
  // Passing `holder` as owner makes a settings object count as owned in the cases below.
  TIdSocksInfo holder;  // stands for the window that owns a settings component
  auto transport = std::make_unique<TIdIOHandlerSocket>();
  TIdSocksInfo* own = transport->SocksInfo();
  ASSERT_NE(own, nullptr);
  // The transport's own object starts linked to that transport.
  EXPECT_EQ(own->ProxyTransport(), transport.get());

  // Unowned: copied into the transport's own object.
  TIdSocksInfo loose;
  loose.SetVersion(svSocks4);
  loose.SetHost("proxy");
  // An unowned object is not kept: its settings are copied into the transport's own object, and
  // the loose object stays unlinked.
  transport->SetSocksInfo(&loose);
  EXPECT_EQ(transport->SocksInfo(), own);
  EXPECT_EQ(own->Version(), svSocks4);
  EXPECT_EQ(own->Host(), "proxy");
  EXPECT_EQ(loose.ProxyTransport(), nullptr);

  // Owned: referred to, and forgotten when destroyed.
  {
    TIdSocksInfo owned(&holder);
    // An owned object is referenced and linked to the transport. When it is destroyed at the end
    // of the block, the transport falls back to a fresh object with default settings.
    transport->SetSocksInfo(&owned);
    EXPECT_EQ(transport->SocksInfo(), &owned);
    EXPECT_EQ(owned.ProxyTransport(), transport.get());
  }
  TIdSocksInfo* fresh = transport->SocksInfo();
  EXPECT_EQ(fresh->Version(), svNoSocks);

  // A transport destroyed before the settings it used: they forget it.
  TIdSocksInfo owned(&holder);
  owned.SetVersion(svSocks5);
  transport->SetSocksInfo(&owned);
  // Destroying the transport clears the link, so a later negotiation raises EIdSocksError instead
  // of using a dead transport.
  transport.reset();
  EXPECT_EQ(owned.ProxyTransport(), nullptr);
  try {
    owned.ConnectThroughProxy("ab", 25);
    ADD_FAILURE() << "no failure";
  } catch (const EIdSocksError& failure) {
    EXPECT_STREQ(failure.what(), "The SOCKS settings have no transport to negotiate through.");
  }
}

TEST(SocksInfo, SharedSettingsNegotiateThroughTheTransportThatConnects) {
  ScriptedServer proxy;
  proxy.ReadBytes(9).SendRaw(Bytes({0, 90, 0, 0, 0, 0, 0, 0})).Send("+OK");
  proxy.Start();
  TIdSocksInfo holder;
  TIdSocksInfo shared(&holder);
  Configure(shared, {svSocks4}, proxy.Port());
  TIdIOHandlerSocket first;
  TIdIOHandlerSocket second;
  // Both transports refer to one owned object. The proxy must still get its request over `first`,
  // the transport that connects.
  first.SetSocksInfo(&shared);
  second.SetSocksInfo(&shared);  // never connected
  first.OpenTransport();
  EXPECT_NO_THROW(first.ConnectToHost("10.0.0.1", 110, "", 0, 0, 0, Wait::Default));
  first.CloseTransport();
  EXPECT_TRUE(proxy.Finish());
}

// With no version set, the proxy settings point at an unused port, so a connect that went to the
// proxy would be refused. Reading the server's '+' shows the transport went straight to the host.
TEST(SocksInfo, WithoutAVersionTheTransportConnectsStraightToTheHost) {
  ScriptedServer server;
  server.Send("+OK hello").ExpectClosed();
  server.Start();
  TIdIOHandlerSocket transport;
  transport.SocksInfo()->SetHost("127.0.0.1");
  transport.SocksInfo()->SetPort(UnusedPort());
  transport.OpenTransport();
  transport.ConnectToHost("127.0.0.1", server.Port(), "", 0, 0, 0, Wait::Default);
  char buffer[16];
  ASSERT_TRUE(transport.WaitReadable(5000));
  EXPECT_GT(transport.ReceiveInto(buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '+');
  transport.CloseTransport();
  EXPECT_TRUE(server.Finish());
}

// --- A client end to end ---

TEST(SocksInfo, ClientTalksToItsServerThroughTheProxy) {
  ScriptedServer target;
  target.Send("+OK ready").Expect("QUIT").Send("+OK bye");
  target.Start();
  Socks5Relay relay;

  TIdIOHandlerSocket transport;
  Configure(*transport.SocksInfo(), {svSocks5}, relay.Port());
  TIdTCPClient client;
  client.SetIOHandler(&transport);
  client.SetHost("127.0.0.1");
  client.SetPort(target.Port());
  client.SetReadTimeout(5000);
  client.OpenSession();
  EXPECT_EQ(client.ReadLine(), "+OK ready");
  client.WriteLine("QUIT");
  EXPECT_EQ(client.ReadLine(), "+OK bye");
  client.CloseSession();
  EXPECT_TRUE(target.Finish());
  EXPECT_EQ(relay.Finish(), "127.0.0.1:" + std::to_string(target.Port()));
}

TEST(SocksInfo, AStalledProxyMeetsTheClientsReadTimeout) {
  // With a stalled proxy, the client's read timeout of 200 ms reaches the negotiation. SOCKS 4A
  // reports "Read Timeout" and SOCKS 5 reports no response, and either must fail within 3 seconds.
  for (TSocksVersion version : {svSocks4A, svSocks5}) {
    SCOPED_TRACE(version);
    ScriptedServer proxy;
    proxy.Stall();  // answers nothing
    proxy.Start();
    TIdIOHandlerSocket transport;
    Configure(*transport.SocksInfo(), {version}, proxy.Port());
    TIdTCPClient client;
    client.SetIOHandler(&transport);
    client.SetHost("ab");
    client.SetPort(25);
    client.SetReadTimeout(200);
    const auto start = Clock::now();
    std::string failure;
    try {
      client.OpenSession();
    } catch (const EIdException& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, version == svSocks5 ? "Socks server did not respond." : "Read Timeout");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
    // The failed negotiation leaves the transport disconnected.
    EXPECT_FALSE(transport.TransportConnected());  // the failed connect dropped it
    EXPECT_TRUE(proxy.Finish());
  }
}

}  // namespace
