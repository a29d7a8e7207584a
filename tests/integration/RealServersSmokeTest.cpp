// Proof that the sandbox of scripts/servers.sh serves what the integration
// tests expect, spoken to with raw lines over our own connection layer.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "coders/IdCoderMIME.h"
#include "net/IdTCPClient.h"
#include "tests/support/RealServersTest.h"

namespace {

class RealServersSmoke : public RealServersTest {
protected:
  void Open(int port) {
    client.SetHost(servers->Host());
    client.SetPort(port);
    client.SetReadTimeout(5000);  // a server that goes quiet fails the test, not hangs it
    client.OpenSession();
  }

  // The lines of one reply from an SMTP server, up to its last line.
  std::string SmtpReply() {
    std::string all;
    for (int lines = 0; lines < 50; ++lines) {
      const std::string line = client.ReadLine();
      all += line + "\n";
      if (line.size() < 4 || line[3] != '-') break;
    }
    return all;
  }

  TIdTCPClient client;
};

TEST_F(RealServersSmoke, Pop3GreetsWithAnApopTimestamp) {
  Open(servers->Pop3Port());
  EXPECT_TRUE(std::regex_match(client.ReadLine(), std::regex(R"(\+OK .*<[^<>]+@[^<>]+>)")));
}

TEST_F(RealServersSmoke, BothSmtpServersOfferAuthLogin) {
  for (const int port : {servers->SmtpPort(), servers->AiosmtpdPort()}) {
    SCOPED_TRACE(port);
    Open(port);
    EXPECT_EQ(SmtpReply().substr(0, 4), "220 ");
    client.WriteLine("EHLO pochta.test");
    const std::string reply = SmtpReply();
    EXPECT_TRUE(std::regex_search(reply, std::regex(R"(^250[- ]AUTH( [A-Z0-9-]+)* LOGIN\b)", std::regex::multiline)))
        << reply;
    client.WriteLine("QUIT");
    EXPECT_EQ(SmtpReply().substr(0, 3), "221");
    client.CloseSession();
  }
}

// A wrong password is refused, and the session can still log in: a server
// that never answers the failure would hang every client test of it.
TEST_F(RealServersSmoke, BothSmtpServersRefuseAWrongPasswordAndTakeTheRightOne) {
  for (const int port : {servers->SmtpPort(), servers->AiosmtpdPort()}) {
    SCOPED_TRACE(port);
    Open(port);
    SmtpReply();
    client.WriteLine("EHLO pochta.test");
    SmtpReply();
    for (const auto& [password, code] : {std::pair{std::string("wrong"), "535"}, {servers->MailPassword(), "235"}}) {
      client.WriteLine("AUTH LOGIN");
      EXPECT_EQ(SmtpReply().substr(0, 3), "334");
      client.WriteLine(TIdEncoderMIME().EncodeText(servers->MailUser()));
      EXPECT_EQ(SmtpReply().substr(0, 3), "334");
      client.WriteLine(TIdEncoderMIME().EncodeText(password));
      EXPECT_EQ(SmtpReply().substr(0, 3), code);
    }
    client.CloseSession();
  }
}

TEST_F(RealServersSmoke, DepositedMessageIsCountedByStat) {
  servers->ClearMailbox();
  servers->DepositMessage("Subject: smoke\r\n\r\nbody\r\n");
  ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(5)));
  Open(servers->Pop3Port());
  ASSERT_EQ(client.ReadLine().substr(0, 3), "+OK");
  client.WriteLine("USER " + servers->MailUser());
  ASSERT_EQ(client.ReadLine().substr(0, 3), "+OK");
  client.WriteLine("PASS " + servers->MailPassword());
  ASSERT_EQ(client.ReadLine(), "+OK Logged in.");
  client.WriteLine("STAT");
  EXPECT_EQ(client.ReadLine(), "+OK 1 24");  // sizes count CR LF, though the file holds LF
  client.WriteLine("RETR 1");  // the file is readable by the server's mail user
  ASSERT_EQ(client.ReadLine().substr(0, 3), "+OK");
  std::string message;
  for (int lines = 0; lines < 10; ++lines) {
    const std::string line = client.ReadLine();
    if (line == ".") break;
    message += line + "\n";
  }
  EXPECT_EQ(message, "Subject: smoke\n\nbody\n");
  client.WriteLine("QUIT");
  EXPECT_EQ(client.ReadLine().substr(0, 3), "+OK");
  servers->ClearMailbox();
}

TEST_F(RealServersSmoke, SocksProxiesAnswerTheirMethods) {
  struct Case {
    int port;
    std::string offer;
    std::string answer;
  };
  const Case cases[] = {
      {servers->SocksPort(), std::string("\x05\x01\x00", 3), std::string("\x05\x00", 2)},
      {servers->SocksAuthPort(), std::string("\x05\x01\x02", 3), std::string("\x05\x02", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    Open(c.port);
    client.WriteBytes(c.offer.data(), static_cast<int>(c.offer.size()));
    std::string answer(2, '\0');
    client.ReadExact(answer.data(), 2);
    EXPECT_EQ(answer, c.answer);
    client.CloseSession();
  }
}

}  // namespace
