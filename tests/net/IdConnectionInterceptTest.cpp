/*
 * Checks how connection intercepts hook into a TIdTCPConnection's data path. Each intercept gets
 * every chunk as a Stream positioned at 0 and may rewrite it. A chain set with SetNextIntercept
 * runs inner-first on receive and outer-first on send. Connect notices go down the chain and
 * disconnect notices come back up. The tests also cover byte counts after an intercept grows a
 * chunk, the ASCII filter running after an intercept, an intercept that empties the chunk, and
 * destroyed intercepts being unlinked.
 */
#include "net/IdConnectionIntercept.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/IdTCPConnection.h"
#include "platform/Stream.h"
#include "tests/net/ConnectionFixture.h"

using pochta::SeekOrigin;
using pochta::Stream;

namespace {

// Records what it saw and tags the chunk, so order shows in the bytes too.
void Tag(TIdConnectionIntercept& intercept, const std::string& name, std::vector<std::string>& log) {
  // Each handler logs "<name> <event>", so the final log vector gives the exact order in which the
  // intercepts in the chain ran.
  intercept.OnConnect = [&log, name](TIdConnectionIntercept*) { log.push_back(name + " connect"); };
  intercept.OnDisconnect = [&log, name](TIdConnectionIntercept*) { log.push_back(name + " disconnect"); };
  auto tag = [&log, name](const std::string& what) {
    return [&log, name, what](TIdConnectionIntercept*, Stream& stream) {
      // Every intercept in the chain must get the chunk rewound to the start, including the one
      // that runs after another has appended to it.
      EXPECT_EQ(stream.Position(), 0);
      const std::string bytes = stream.ReadString(static_cast<std::size_t>(stream.Size()));
      log.push_back(name + " " + what + " " + bytes);
      // Seeking to the end makes the tag an append wherever reading stopped, so "abc" passed
      // through inner becomes "abc+inner".
      stream.Seek(0, SeekOrigin::End);
      stream.WriteString("+" + name);  // the chunk grows; its size is its new length
    };
  };
  intercept.OnReceive = tag("receive");
  intercept.OnSend = tag("send");
}

// Chain: the connection knows only outer, and outer forwards to inner, so inner is reached only
// through outer.
class InterceptTest : public ConnectionTest {
protected:
  InterceptTest() {
    Tag(outer, "outer", log);
    Tag(inner, "inner", log);
    outer.SetNextIntercept(&inner);
    connection.SetIntercept(&outer);
  }
  TIdConnectionIntercept inner;
  TIdConnectionIntercept outer;
  std::vector<std::string> log;
};

TEST_F(InterceptTest, TheInnerOneSeesReceivedDataFirst) {
  transport.Queue("abc");
  connection.FillInputBuffer();
  EXPECT_EQ(log, (std::vector<std::string>{"inner receive abc", "outer receive abc+inner"}));
  // "+outer" is used as the line terminator, so the line is everything before outer's tag: inner's
  // tag from the earlier step is still there.
  EXPECT_EQ(connection.ReadLine("+outer"), "abc+inner");
}

TEST_F(InterceptTest, TheInnerOneSeesSentDataLast) {
  connection.WriteText("xyz");
  // Sending runs the other way: outer turns "xyz" into "xyz+outer", then inner appends its own
  // tag, and the transport gets all three parts.
  EXPECT_EQ(log, (std::vector<std::string>{"outer send xyz", "inner send xyz+outer"}));
  EXPECT_EQ(transport.sent, "xyz+outer+inner");
}

TEST_F(InterceptTest, ConnectAndDisconnectWalkTheChain) {
  // A single notify on the head of the chain also attaches and notifies inner; dropping the
  // connection notifies inner first and detaches both.
  outer.NotifyConnect(&connection);
  EXPECT_EQ(outer.AttachedConnection(), &connection);
  EXPECT_EQ(inner.AttachedConnection(), &connection);
  connection.DropConnection();
  EXPECT_EQ(log, (std::vector<std::string>{"outer connect", "inner connect", "inner disconnect", "outer disconnect"}));
  EXPECT_EQ(outer.AttachedConnection(), nullptr);
}

TEST_F(ConnectionTest, AnInterceptThatDoublesSendsTheDoubledCount) {
  TIdConnectionIntercept doubler;
  // Reading the whole chunk leaves the position at its end, so writing the same bytes again
  // doubles it: "1234" becomes "12341234".
  doubler.OnSend = [](TIdConnectionIntercept*, Stream& stream) {
    const std::string bytes = stream.ReadString(static_cast<std::size_t>(stream.Size()));
    stream.WriteString(bytes);
  };
  connection.SetIntercept(&doubler);
  transport.sendLimit = 5;
  connection.BeginProgress(wmWrite, 0);
  connection.WriteText("1234");
  EXPECT_EQ(transport.sent, "12341234");
  // Progress counts the 8 bytes the intercept produced, not the 4 written. With at most 5 bytes
  // per send the reports are 5, then 8.
  EXPECT_EQ(writeProgress, (std::vector<std::int64_t>{5, 8}));
}

TEST_F(ConnectionTest, TheAsciiFilterSeesWhatTheInterceptLeft) {
  TIdConnectionIntercept widen;
  widen.OnReceive = [](TIdConnectionIntercept*, Stream& stream) {
    stream.Seek(0, SeekOrigin::End);
    // The intercept appends bytes that end in a newline, so each received chunk becomes exactly
    // one line. The expected lines show the filter applied to the intercept's bytes as well as the
    // received ones.
    stream.WriteString("\xC4\xE5\n");
  };
  connection.SetIntercept(&widen);
  connection.SetASCIIFilter(true);
  transport.Queue("\xC1\xE2");
  transport.Queue("\xC3");
  EXPECT_EQ(connection.ReadLine(), "AbDe");
  EXPECT_EQ(connection.ReadLine(), "CDe");
}

TEST_F(ConnectionTest, AnInterceptThatSwallowsEverythingSendsNothing) {
  TIdConnectionIntercept sink;
  // Truncating the chunk to zero leaves nothing to send, so the transport is never called and the
  // connection is not treated as broken.
  sink.OnSend = [](TIdConnectionIntercept*, Stream& stream) { stream.SetSize(0); };
  connection.SetIntercept(&sink);
  connection.WriteText("secret");
  EXPECT_TRUE(transport.sendCalls.empty());
  EXPECT_TRUE(connection.IsConnected());
}

TEST_F(ConnectionTest, DestroyedInterceptsAreForgotten) {
  auto next = std::make_unique<TIdConnectionIntercept>();
  {
    TIdConnectionIntercept intercept;
    intercept.SetNextIntercept(next.get());
    connection.SetIntercept(&intercept);
    // Destroying the next intercept clears the link held by the one before it, and leaving this
    // scope clears the connection's pointer, so the later write goes straight to the transport.
    next.reset();
    EXPECT_EQ(intercept.NextIntercept(), nullptr);
  }
  EXPECT_EQ(connection.Intercept(), nullptr);
  connection.WriteText("still works");
  EXPECT_EQ(transport.sent, "still works");
}

}  // namespace
