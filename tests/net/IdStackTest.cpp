/*
 * Tests TIdStackPosix, the POSIX socket layer under the transports. It covers host lookup with
 * shortcuts for localhost and dotted addresses, address text and byte order, and the mapping of
 * errno and getaddrinfo codes to table numbers with their texts. It also covers socket creation,
 * waits on socket lists limited to 64 entries, service names, and the stack being the default.
 * CountingStack overrides AddressOfHost to count how often LookUpHost falls back to the platform.
 */
#include "net/IdStackPosix.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "net/IdComponent.h"
#include "net/IdException.h"
#include "platform/ByteText.h"

namespace {

// Counts the platform lookups that LookUpHost falls back to.
struct CountingStack : TIdStackPosix {
  int lookups = 0;
  std::string AddressOfHost(const std::string& host) override {
    ++lookups;
    return TIdStackPosix::AddressOfHost(host);
  }
};

// Returns the EIdSocketError that `call` raises. A call that raises none records a test failure
// and yields an error with number 0.
template <typename Call>
EIdSocketError SocketErrorOf(Call call) {
  try {
    call();
  } catch (const EIdSocketError& e) {
    return e;
  }
  ADD_FAILURE() << "no EIdSocketError";
  return EIdSocketError(0, "");
}

TEST(StackLookUp, LocalhostAndDottedAddressesNeedNoLookup) {
  CountingStack stack;
  for (const char* host : {"localhost", "LOCALHOST", "LocalHost"}) EXPECT_EQ(stack.LookUpHost(host), "127.0.0.1");
  EXPECT_EQ(stack.LookUpHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(stack.LookUpHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(stack.lookups, 0);
  // Not dotted, so the platform is asked, and it knows no such name.
  const EIdSocketError e = SocketErrorOf([&] { stack.LookUpHost("127.0.0.256"); });
  EXPECT_EQ(stack.lookups, 1);
  EXPECT_EQ(e.ErrorNumber(), 11001);
}

// The sandbox has no outside network; its resolver answers at once.
TEST(StackLookUp, AnUnknownNameIsHostNotFound) {
  TIdStackPosix stack;
  const EIdSocketError e = SocketErrorOf([&] { stack.LookUpHost("no.such.host.invalid"); });
  EXPECT_EQ(e.ErrorNumber(), 11001);
  EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
}

TEST(StackLookUp, ANameResolvesThroughThePlatform) {
  TIdStackPosix stack;
  // HostName must equal what gethostname reports.
  const std::string name = stack.HostName();
  ASSERT_FALSE(name.empty());
  char expected[256] = "";
  gethostname(expected, sizeof expected);
  EXPECT_EQ(name, expected);
  EXPECT_TRUE(TIdStack::IsDottedAddress(stack.AddressOfHost("localhost")));
}

TEST(StackAddresses, DottedAddressRule) {
  // Dotted means exactly four decimal fields from 0 to 255 with nothing else: values over 255,
  // empty fields, letters, signs and trailing spaces all fail.
  const struct {
    const char* text;
    bool dotted;
  } cases[] = {{"10.0.0.1", true},    {"0.0.0.0", true},     {"255.255.255.255", true}, {"10.0.0", false},
               {"10.0.0.1.5", false}, {"300.1.1.1", false},  {"127.0.0.256", false},    {"1..2.3", false},
               {"a.b.c.d", false},    {"1.2.3.-4", false},   {"", false},               {"1.2.3.4 ", false}};
  for (const auto& c : cases) EXPECT_EQ(TIdStack::IsDottedAddress(c.text), c.dotted) << c.text;
}

TEST(StackAddresses, TextAndBytes) {
  TIdStackPosix stack;
  EXPECT_EQ(stack.TextToAddress("10.0.0.1"), (TIdInAddr{10, 0, 0, 1}));
  // TextToAddress keeps the low 8 bits of each field, so 260 = 256 + 4 gives 4. Fields past the
  // fourth are ignored, and a field that is not a number raises ConvertError.
  EXPECT_EQ(stack.TextToAddress("1.2.3.260"), (TIdInAddr{1, 2, 3, 4}));  // low eight bits
  EXPECT_EQ(stack.TextToAddress("1.2.3.4.5"), (TIdInAddr{1, 2, 3, 4}));
  EXPECT_THROW(stack.TextToAddress("1.x.3.4"), pochta::ConvertError);
  EXPECT_EQ(stack.AddressToText({192, 168, 0, 10}), "192.168.0.10");
  // Network order is checked by bytes: 0x0102 must be stored as 01 then 02 whatever the host's
  // order.
  const std::uint16_t port = stack.HostToNet16(0x0102);
  EXPECT_EQ(std::memcmp(&port, "\x01\x02", 2), 0);
  EXPECT_EQ(stack.NetToHost16(port), 0x0102);
  const std::uint32_t address = stack.HostToNet32(0x0A000001);
  EXPECT_EQ(std::memcmp(&address, "\x0A\x00\x00\x01", 4), 0);
  EXPECT_EQ(stack.NetToHost32(address), 0x0A000001u);
}

TEST(StackErrors, TextsOfTheTable) {
  TIdStackPosix stack;
  EXPECT_EQ(stack.SocketErrorText(10061), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(stack.SocketErrorText(10035), "Socket Error # 10035\r\nOperation would block. ");
  EXPECT_EQ(stack.SocketErrorText(10066), "Socket Error # 10066\r\nDirectory not empty");
  EXPECT_EQ(stack.SocketErrorText(11001), "Socket Error # 11001\r\nHost not found.");
  // Numbers without a text in the table, such as 12345 and 11002, give only the number line.
  EXPECT_EQ(stack.SocketErrorText(12345), "Socket Error # 12345\r\n");
  EXPECT_EQ(stack.SocketErrorText(11002), "Socket Error # 11002\r\n");
  // An errno value without an equivalent keeps its number and the system's text.
  EXPECT_EQ(stack.SocketErrorText(ENOENT), pochta::Format("Socket Error # %d\r\n%s", ENOENT, std::strerror(ENOENT)));
}

TEST(StackErrors, ErrnoValuesBecomeTableNumbers) {
  // EPIPE and ESHUTDOWN both map to 10058, and EAGAIN and EWOULDBLOCK both map to 10035. ENOENT
  // has no equivalent and keeps its own value. LastSocketError reads errno through the same
  // mapping.
  const struct {
    int error;
    int number;
  } cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
               {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ECONNRESET, 10054},  {ECONNABORTED, 10053},
               {EPIPE, 10058},        {ESHUTDOWN, 10058},     {ENOTCONN, 10057},    {ENOTSOCK, 10038},
               {EBADF, 10009},        {EINTR, 10004},         {EAGAIN, 10035},      {EWOULDBLOCK, 10035},
               {EINPROGRESS, 10036},  {EINVAL, 10022},        {EMFILE, 10024},      {EACCES, 10013},
               {ENOBUFS, 10055},      {EISCONN, 10056},       {EHOSTDOWN, 10064},   {ENOENT, ENOENT}};
  TIdStackPosix stack;
  for (const auto& c : cases) {
    EXPECT_EQ(TIdStackPosix::ErrorNumberOfErrno(c.error), c.number) << std::strerror(c.error);
    errno = c.error;
    EXPECT_EQ(stack.LastSocketError(), c.number);
  }
  // Lookup codes: no name and failure give 11001, "try again" gives 11002, and EAI_SYSTEM maps the
  // errno passed with it.
  EXPECT_EQ(TIdStackPosix::ErrorNumberOfLookup(EAI_NONAME, 0), 11001);
  EXPECT_EQ(TIdStackPosix::ErrorNumberOfLookup(EAI_FAIL, 0), 11001);
  EXPECT_EQ(TIdStackPosix::ErrorNumberOfLookup(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(TIdStackPosix::ErrorNumberOfLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(StackErrors, CheckSocketResultToleratesOrRaises) {
  TIdStackPosix stack;
  errno = ECONNREFUSED;
  // A result of 0 or more returns false without reading the error, so LastErrorNumber stays 0.
  EXPECT_FALSE(stack.CheckSocketResult(5));
  EXPECT_EQ(stack.LastErrorNumber(), 0);  // the error was not read
  errno = EADDRINUSE;
  // For -1, an error in the tolerated list returns true and is recorded. One outside the list
  // raises but is still recorded.
  EXPECT_TRUE(stack.CheckSocketResult(-1, {10048}));
  EXPECT_EQ(stack.LastErrorNumber(), 10048);
  errno = ECONNREFUSED;
  const EIdSocketError e = SocketErrorOf([&] { stack.CheckSocketResult(-1, {10048}); });
  EXPECT_EQ(e.ErrorNumber(), 10061);
  EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(stack.LastErrorNumber(), 10061);
}

TEST(StackSockets, MakeSocketGivesACloseOnExecStreamSocket) {
  TIdStackPosix stack;
  const int fd = stack.MakeSocket(SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  int type = 0, length = sizeof type;
  EXPECT_EQ(stack.GetSocketOption(fd, SOL_SOCKET, SO_TYPE, &type, length), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  EXPECT_EQ(stack.ReleaseSocket(fd), 0);
  // A socket type the system rejects raises EIdInvalidSocket instead of returning -1.
  EXPECT_THROW(stack.MakeSocket(12345, 0), EIdInvalidSocket);
}

TEST(StackSockets, WaitSocketsReportsTheReadyOnes) {
  TIdStackPosix stack;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<int> read = {pair[0], pair[1]};
  // A timeout of 0 only polls: with nothing readable, the list is emptied and the count is 0.
  EXPECT_EQ(stack.WaitSockets(&read, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(read.empty());

  ASSERT_EQ(stack.SendSocket(pair[1], "x", 1, 0), 1);
  read = {pair[1], pair[0]};
  std::vector<int> write = {pair[0]};
  // After pair[1] sends one byte, only pair[0] is readable, and pair[0] is writable. The count of
  // 2 adds up both lists.
  EXPECT_EQ(stack.WaitSockets(&read, &write, nullptr, 2000), 2);
  EXPECT_EQ(read, std::vector<int>{pair[0]});
  EXPECT_EQ(write, std::vector<int>{pair[0]});

  // A peer that has gone counts as readable, and a send to it fails without SIGPIPE.
  close(pair[1]);
  read = {pair[0]};
  EXPECT_EQ(stack.WaitSockets(&read, nullptr, nullptr, -2), 1);
  char byte;
  EXPECT_EQ(stack.ReceiveSocket(pair[0], &byte, 1, 0), 1);
  // After the one byte, a receive of 0 signals the closed peer. The send then fails with -1 and
  // 10058, the number for EPIPE.
  EXPECT_EQ(stack.ReceiveSocket(pair[0], &byte, 1, 0), 0);
  EXPECT_EQ(stack.SendSocket(pair[0], "y", 1, 0), -1);
  EXPECT_EQ(stack.LastSocketError(), 10058);

  close(pair[0]);
  read = {pair[0]};  // no longer open: the wait fails
  // A descriptor that is no longer open makes the whole wait fail with -1.
  EXPECT_EQ(stack.WaitSockets(&read, nullptr, nullptr, 0), -1);

  // 65 entries exceed the limit of 64 and raise before any wait.
  std::vector<int> tooMany(65, pair[0]);
  EXPECT_THROW(stack.WaitSockets(&tooMany, nullptr, nullptr, 0), EIdStackSetSizeExceeded);
}

TEST(StackSockets, SocketListHoldsAtMost64) {
  TIdSocketListPosix list;
  for (int i = 0; i < 64; ++i) list.Add(100 + i);
  EXPECT_THROW(list.Add(999), EIdStackSetSizeExceeded);
  EXPECT_THROW(list.Items(64), EIdStackSetSizeExceeded);
  // Remove moves the last item into the freed slot, so the list's order is not kept; Items past
  // the count raises.
  list.Remove(100);
  EXPECT_EQ(list.Count(), 63);
  EXPECT_EQ(list.Items(0), 163);  // the last moved into the freed place
  EXPECT_FALSE(list.Contains(100));
}

TEST(StackServices, NamesAndNumbers) {
  TIdStackPosix stack;
  // A service name is looked up, a numeric text is taken as the port, and an unknown name raises
  // EIdInvalidServiceName.
  EXPECT_EQ(stack.PortOfService("pop3"), 110);
  EXPECT_EQ(stack.PortOfService("8025"), 8025);
  try {
    stack.PortOfService("no-such-service");
    ADD_FAILURE() << "no exception";
  } catch (const EIdInvalidServiceName& e) {
    EXPECT_STREQ(e.what(), "no-such-service is not a valid service.");
  }
  EXPECT_GE(stack.ServicesOfPort(110).IndexOf("pop3"), 0);
  // Port 1 may have no entry in the services database, so either no names or "tcpmux" first is
  // accepted.
  EXPECT_TRUE(stack.ServicesOfPort(1).Empty() || stack.ServicesOfPort(1)[0] == "tcpmux");
}

TEST(StackClass, ThePosixStackIsTheDefault) {
  TIdComponent component;
  // With a component constructed, StackInstance must be a TIdStackPosix.
  EXPECT_NE(dynamic_cast<TIdStackPosix*>(StackInstance()), nullptr);
}

}  // namespace
