// The send command through the toolkit layer: a fake window, the account
// settings and the scripted server. What is shown is what is sent, to the
// account alone, whatever a fetch left in the shared message.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "protocols/IdSMTP.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/ScriptedServer.h"

namespace {

// The notice is the program's own text, in UTF-8 whatever the code page.
const std::string kConnected = "подключился";

class SendCommand : public ::testing::Test {
protected:
  SendCommand() {
    settings.MailHost = "127.0.0.1";
    settings.AccountUser = "tester";
    settings.SetAccountPassword("s3cret");
    settings.AccountAddress = "me@x.org";
    settings.MailSubject = "Test";
    settings.Timeout = 5;  // a script out of step fails instead of hanging
  }

  // Greeting, EHLO (whatever the local name) with LOGIN, RSET and the login.
  ScriptedServer& Connect() {
    return server.Send("220 mail.example").ReadLine().SendRaw("250-mail.example\r\n250 AUTH LOGIN\r\n")
        .Expect("RSET").Send("250 ok").Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect("dGVzdGVy")
        .Send("334 UGFzc3dvcmQ6").Expect("czNjcmV0").Send("235 ok");
  }
  ScriptedServer& ToTheAccount() {
    return server.Expect("MAIL FROM:<me@x.org>").Send("250 ok").Expect("RCPT TO:<me@x.org>").Send("250 ok");
  }
  void Click() {
    server.Start();
    settings.SmtpPort = server.Port();
    commands.Button4Click();
  }
  // The message text the server read.
  std::string Data() const {
    for (const std::string& item : server.Received())
      if (item.find("\r\n") != std::string::npos) return item;
    return {};
  }
  std::string BodyOf(const std::string& data) const {
    const std::size_t end = data.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : data.substr(end + 4);
  }

  FakeMailWindow window;
  AccountSettings settings;
  MailCommands commands{window, settings};
  ScriptedServer server;
};

TEST(MailComponents, StoredSettings) {
  FakeMailWindow window;
  AccountSettings settings;
  MailCommands commands(window, settings);
  const TIdSMTP& smtp = commands.SMTP();
  EXPECT_EQ(smtp.MaxLineLength(), 86384);
  EXPECT_EQ(smtp.MaxLineAction(), maException);
  EXPECT_EQ(smtp.ReadTimeout(), 0);
  EXPECT_EQ(smtp.RecvBufferSize(), 8192);
  EXPECT_EQ(smtp.Port(), 25);
  EXPECT_EQ(smtp.AuthenticationType(), atLogin);
  const TIdMessage& message = commands.IdMessage();
  EXPECT_EQ(message.Encoding(), meMIME);
  EXPECT_EQ(message.AttachmentEncoding(), "MIME");
}

TEST_F(SendCommand, SendsTheShownLinesToTheAccountAloneAfterAFetch) {
  // What a fetch leaves behind: none of it may go out with the typed text.
  TIdMessage& fetched = commands.IdMessage();
  fetched.CCList().Add()->SetAddress("copy@elsewhere.org");
  fetched.BccList().Add()->SetAddress("hidden@elsewhere.org");
  fetched.RawHeaders().Add("Received: from far.example");
  fetched.ExtraHeaders().Add("X-Fetched: yes");
  fetched.SetOrganization("Fetched Org");
  fetched.Parts().Add<TIdText>().Body().Add("fetched part text");
  fetched.Body().Add("fetched body");

  window.wrapWidth = 10;
  window.TypeText("short\r\n0123456789abcdefghijKLMNO\r\n.dot");
  Connect();
  ToTheAccount().Expect("DATA").Send("354 go").ReadData().Send("250 ok").Expect("QUIT");
  window.onNotice = [&] {
    // Shown once the session is open, before anything is sent.
    const std::vector<std::string> received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].starts_with("EHLO ")) << received[0];
  };
  Click();
  ASSERT_TRUE(server.Finish());

  EXPECT_EQ(window.notices, std::vector<std::string>{kConnected});
  const std::string data = Data();
  EXPECT_EQ(BodyOf(data), "short\r\n0123456789\r\nabcdefghij\r\nKLMNO\r\n..dot\r\n") << Visible(data);
  EXPECT_NE(data.find("Subject: Test\r\n"), std::string::npos) << Visible(data);
  for (const char* leftover : {"elsewhere", "Received", "X-Fetched", "Fetched Org", "fetched", "multipart"})
    EXPECT_EQ(data.find(leftover), std::string::npos) << leftover << " in " << Visible(data);
}

TEST_F(SendCommand, EmptyTextSendsAnEmptyBody) {
  Connect();
  ToTheAccount().Expect("DATA").Send("354 go").ReadData().Send("250 ok").Expect("QUIT");
  Click();
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(BodyOf(Data()), "");
  EXPECT_TRUE(Data().ends_with("\r\n\r\n"));
}

TEST_F(SendCommand, RefusedSendIsShownAfterTheSessionIsClosed) {
  Connect().Expect("MAIL FROM:<me@x.org>").Send("550 5.7.1 not you").Expect("QUIT").Send("221 bye").ExpectClosed();
  window.TypeText("text");
  try {
    Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 550);
    EXPECT_STREQ(e.what(), "5.7.1 not you\r\n");
  }
  EXPECT_FALSE(commands.SMTP().IsConnected());
  EXPECT_EQ(window.notices.size(), 1u);
  EXPECT_TRUE(server.Finish());
}

TEST_F(SendCommand, RefusedGreetingShowsNoNotice) {
  server.Send("554 no service").Expect("QUIT");
  try {
    Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 554);
  }
  EXPECT_TRUE(window.notices.empty());
  EXPECT_TRUE(server.Finish());
}

// An address or login name the wire cannot carry is refused before
// connecting, with the class every refused argument has.
TEST_F(SendCommand, AnUnsafeAddressIsRefusedBeforeConnecting) {
  settings.SmtpPort = UnusedPort();  // a connect would fail with "Connection refused"
  settings.AccountAddress = "me@x.org\r\nRCPT TO:<other@y.org>";
  EXPECT_THROW(commands.Button4Click(), EIdUnsafeCommandArgument);
  settings.AccountAddress = "me@x.org";
  settings.AccountUser = "tester\r\nRSET";
  EXPECT_THROW(commands.Button4Click(), EIdUnsafeCommandArgument);
  EXPECT_TRUE(window.notices.empty());
}

// A server that stops answering: the send ends at the time-out, named by
// the server, without a QUIT that would wait as long again, and the next
// send connects afresh.
TEST_F(SendCommand, ASilentServerEndsTheSendAtTheTimeout) {
  settings.Timeout = 1;
  Connect().Expect("MAIL FROM:<me@x.org>").ExpectClosed().NextConnection();
  Connect();
  ToTheAccount().Expect("DATA").Send("354 go").ReadData().Send("250 ok").Expect("QUIT").Send("221 bye");
  try {
    Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdReadTimeout& e) {
    EXPECT_EQ(commands.FailureText(e), "SMTP 127.0.0.1:" + std::to_string(server.Port()) + ": Read Timeout");
  }
  EXPECT_FALSE(commands.SMTP().IsConnected());
  commands.Button4Click();
  EXPECT_TRUE(server.Finish());
  const std::vector<std::string> sent = server.Received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 1);
}

}  // namespace
