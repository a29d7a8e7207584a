// The send command and the first fetch against the real servers of the
// integration sandbox: what the window showed when the user sent it is
// what it shows again once the message comes back from the mailbox.
// Runs in windows-1251, the code page of the window's Russian texts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "message/IdMessage.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/RealServersTest.h"

namespace {

// The notice is the program's own text, in UTF-8 whatever the code page.
const std::string kConnected = "подключился";

std::vector<std::string> Lines(const pochta::StringList& list) { return {list.begin(), list.end()}; }

class SendAndFetch : public RealServersTest {
protected:
  void SetUpWithServers() override {
    settings.MailHost = servers->Host();
    settings.Pop3Port = servers->Pop3Port();
    settings.SmtpPort = servers->SmtpPort();
    settings.AccountUser = servers->MailUser();
    settings.SetAccountPassword(servers->MailPassword());
    settings.AccountAddress = servers->MailAddress();
    settings.MailSubject = "Round trip";
    // A silent server fails the test instead of hanging it.
    commands.SMTP().SetReadTimeout(10000);
    commands.POP3().SetReadTimeout(10000);
  }

  FakeMailWindow window;
  AccountSettings settings;
  MailCommands commands{window, settings};
};

TEST_F(SendAndFetch, FetchedMessageShowsTheLinesThatWereSent) {
  window.wrapWidth = 20;
  // "Привет, мир! Проверка связи." in windows-1251.
  const std::string russian =
      "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xF1\xE2\xFF\xE7\xE8.";
  window.TypeText("First line\r\n"
                  "0123456789 123456789 123456789 123456789 123456789 123456789 1234\r\n"
                  ".a line that starts with a dot\r\n"
                  ".\r\n" +
                  russian + "\r\nlast line");
  const std::vector<std::string> shown = Lines(window.MemoDisplayedLines());
  ASSERT_EQ(shown.size(), 11u);  // the long, the dotted and the Russian line wrap

  commands.Button4Click();
  EXPECT_EQ(window.notices, std::vector<std::string>{kConnected});
  ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(15)));  // Postfix delivers after its 250

  window.TypeText("typed since");
  commands.Button1Click();
  EXPECT_EQ(Lines(window.memo), shown);
  EXPECT_EQ(commands.IdMessage().Subject(), "Round trip");
  EXPECT_TRUE(servers->MailboxSettlesAt(0)) << "the fetched message was not deleted";
}

}  // namespace
