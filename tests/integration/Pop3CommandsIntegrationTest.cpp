// The three fetch commands against the sandbox's Dovecot, through the
// toolkit layer with the fake window and the account settings pointed at
// the sandbox.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "protocols/IdPOP3.h"
#include "tests/support/FakeMailWindow.h"
#include "tests/support/RealServersTest.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF bytes as stored. A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The body is appended as given, so callers end it with their own CR LF.
std::string Plain(const std::string& subject, const std::string& body) {
  return "From: tester@localhost\r\nSubject: " + subject + "\r\n\r\n" + body;
}

class CommandsDovecot : public RealServersTest {
protected:
  void SetUpWithServers() override {
    settings.MailHost = servers->Host();
    settings.Pop3Port = servers->Pop3Port();
    settings.AccountUser = servers->MailUser();
    settings.SetAccountPassword(servers->MailPassword());
    window.programDirectory = dir.Path();
    // Test paths are built by plain concatenation, such as programDirectory + "1.txt", so the
    // directory must end in a slash.
    if (!window.programDirectory.ends_with('/')) window.programDirectory += '/';
    commands.POP3().SetReadTimeout(10000);  // a quiet server fails the test, not hangs it
  }

  FakeMailWindow window;
  AccountSettings settings;
  TempDir dir;
  // Declared after window and settings, so those two are already constructed when commands is
  // built from them; moving this member above them would hand it unbuilt objects.
  MailCommands commands{window, settings};
};

TEST_F(CommandsDovecot, FirstMessageIsShownAndDeleted) {
  servers->DepositMessage(Plain("hello", "line one\r\n.line two\r\n"));  // served as "..line two"
  window.memo.SetText("typed before");
  commands.Button1Click();
  // The stuffed dot is removed, and the earlier memo text is replaced rather than appended to.
  EXPECT_EQ(window.memo.Lines(), (std::vector<std::string>{"line one", ".line two"}));
  EXPECT_TRUE(servers->MailboxSettlesAt(0));
}

TEST_F(CommandsDovecot, UpToTenMessagesAreSavedAsNumberedFiles) {
  // One round below the cap and one above it: 3 messages are all saved, while 12 save 10 and leave
  // 2.
  for (const int total : {3, 12}) {
    SCOPED_TRACE(total);
    servers->ClearMailbox();
    // Removes files left by the previous round, so a leftover file cannot satisfy the exists
    // checks below.
    for (const char* name : {"1", "2", "3", "10", "11"}) fs::remove(window.programDirectory + name + ".txt");
    std::set<std::string> bodies;
    for (int n = 1; n <= total; ++n) {
      const std::string body = "body " + std::to_string(n) + "\r\n";
      bodies.insert(body);
      servers->DepositMessage(Plain("n" + std::to_string(n), body));
    }
    // Each round builds a new MailCommands with its own POP3 client, sharing the same window and
    // directory.
    MailCommands fresh(window, settings);
    fresh.POP3().SetReadTimeout(10000);
    fresh.Button2Click();

    // The smaller of total and 10: 3 gives 3 and 12 gives 10.
    const int saved = total < 10 ? total : 10;
    std::set<std::string> seen;
    for (int n = 1; n <= saved; ++n) {
      const std::string path = window.programDirectory + std::to_string(n) + ".txt";
      ASSERT_TRUE(fs::exists(path)) << path;
      seen.insert(ReadWholeFile(path));
    }
    EXPECT_FALSE(fs::exists(window.programDirectory + std::to_string(saved + 1) + ".txt"));
    // The set collapses equal contents, so a size equal to saved means no message was saved twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(saved));  // every file a different message
    for (const std::string& body : seen) EXPECT_EQ(bodies.count(body), 1u) << body;
    // The memo holds the last file written, which is 10.txt when total is 12.
    EXPECT_EQ(window.memo.Text(), ReadWholeFile(window.programDirectory + std::to_string(saved) + ".txt"));
    // Only saved messages are deleted: 12 - 10 leaves 2.
    EXPECT_TRUE(servers->MailboxSettlesAt(static_cast<std::size_t>(total - saved)));
  }
}

TEST_F(CommandsDovecot, MessageWithAttributesFillsTheSevenLabels) {
  servers->DepositMessage(
      "From: Ann Smith <ann@example.org>\r\nTo: bob@example.org, carl@example.org\r\nCc: dan@example.org\r\n"
      "Subject: attributes\r\nDate: Tue, 15 Dec 2026 10:20:30 +0000\r\n"
      "Disposition-Notification-To: ann@example.org\r\nOrganization: Pochta Test\r\n\r\nthe body\r\n");
  // Fills the memo with the body and labels 0 to 6 with From, To, Cc, Subject, Date,
  // Disposition-Notification-To and Organization.
  commands.Button3Click();
  EXPECT_EQ(window.memo.Lines(), std::vector<std::string>{"the body"});
  EXPECT_EQ(window.labels[0], "Ann Smith <ann@example.org>");
  EXPECT_EQ(window.labels[1], "bob@example.org, carl@example.org");
  EXPECT_EQ(window.labels[2], "dan@example.org");
  EXPECT_EQ(window.labels[3], "attributes");
  // The date in local time, in the locale's names: only its shape is fixed here.
  EXPECT_EQ(window.labels[4].size(), 20u) << window.labels[4];
  EXPECT_NE(window.labels[4].find("2026"), std::string::npos) << window.labels[4];
  EXPECT_EQ(window.labels[5], "ann@example.org");
  EXPECT_EQ(window.labels[6], "Pochta Test");
  EXPECT_TRUE(servers->MailboxSettlesAt(0));
}

}  // namespace
