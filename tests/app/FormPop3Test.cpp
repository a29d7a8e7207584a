// The window against the sandbox's Dovecot, on Qt's offscreen platform: a
// click on Button3 fills the text area and the seven labels from the
// mailbox. Run by CTest with the RealServers fixture and the mailbox lock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <string>

#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "tests/support/RealServersTest.h"

namespace {

// Clicks the button; an error box that the click opens is read and closed
// (from a timer armed before, as a modal box runs a loop of its own), so a
// failure ends the test instead of hanging it.
QString ClickAndCatchErrorBox(QPushButton& button) {
  QString seen;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = box->text();
      box->close();
    }
  });
  timer.start();
  button.click();
  return seen;
}

class FormPop3 : public RealServersTest {};

TEST_F(FormPop3, Button3FillsTheTextAreaAndTheLabelsFromTheMailbox) {
  servers->DepositMessage(
      "From: \"Ann Lee\" <ann@example.org>\r\nTo: bob@example.org, carl@example.org\r\nCc: dan@example.org\r\n"
      "Subject: =?windows-1251?B?7+jx/Ozu?=\r\nDate: Tue, 15 Dec 2026 13:05:09 +0000\r\n"
      "Disposition-Notification-To: ann@example.org\r\nOrganization: Pochta Ltd\r\n\r\n"
      "first line\r\n.second line\r\n");

  AccountSettings settings;
  settings.MailHost = servers->Host();
  settings.Pop3Port = servers->Pop3Port();
  settings.AccountUser = servers->MailUser();
  settings.SetAccountPassword(servers->MailPassword());
  TForm1 form(settings);
  form.show();

  EXPECT_EQ(ClickAndCatchErrorBox(form.Button3), QString());
  EXPECT_EQ(form.MemoText(), "first line\r\n.second line\r\n");
  EXPECT_EQ(form.Label1.text(), QStringLiteral("Ann Lee <ann@example.org>"));
  EXPECT_EQ(form.Label2.text(), QStringLiteral("bob@example.org, carl@example.org"));
  EXPECT_EQ(form.Label3.text(), QStringLiteral("dan@example.org"));
  EXPECT_EQ(form.Label4.text(), QStringLiteral("письмо"));
  // Local time in the locale's names: the day and time may move, the year stays.
  EXPECT_TRUE(form.Label5.text().contains(QStringLiteral("2026"))) << form.Label5.text().toStdString();
  EXPECT_EQ(form.Label6.text(), QStringLiteral("ann@example.org"));
  EXPECT_EQ(form.Label7.text(), QStringLiteral("Pochta Ltd"));
}

// The demo's session in one window, over STLS and STARTTLS as the demo
// account uses them: fetch the welcome message, fail on the empty mailbox,
// send, and fetch the sent text. Every step after a failure still works,
// and each fetch has removed its message by the time it returns.
TEST_F(FormPop3, FetchFailOnAnEmptyMailboxSendAndFetchAgainInOneSession) {
  servers->DepositMessage("Subject: Welcome\r\n\r\nwelcome text\r\n");

  AccountSettings settings;
  settings.MailHost = servers->Host();
  settings.Pop3Port = servers->Pop3Port();
  settings.SmtpPort = servers->SmtpPort();
  settings.AccountUser = servers->MailUser();
  settings.AccountAddress = servers->MailAddress();
  settings.MailSubject = "Round trip";
  settings.Pop3Security = utUseExplicitTLS;
  settings.SmtpSecurity = utUseExplicitTLS;
  settings.TlsCAFile = servers->CAFile();
  settings.SetAccountPassword(servers->MailPassword());
  TForm1 form(settings);
  form.show();

  EXPECT_EQ(ClickAndCatchErrorBox(form.Button1), QString());
  EXPECT_EQ(form.MemoText(), "welcome text\r\n");
  EXPECT_EQ(servers->MessageCount(), 0u);  // QUIT's answer came after the removal

  EXPECT_FALSE(ClickAndCatchErrorBox(form.Button1).isEmpty());  // the mailbox is empty now

  form.Memo1.setPlainText(QStringLiteral("sent from the window"));
  // The notice is the only box; a failure would be the last one seen.
  EXPECT_EQ(ClickAndCatchErrorBox(form.Button4), QStringLiteral("подключился"));
  ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(10)));

  EXPECT_EQ(ClickAndCatchErrorBox(form.Button1), QString());
  EXPECT_EQ(form.MemoText(), "sent from the window\r\n");
  EXPECT_EQ(servers->MessageCount(), 0u);
}

}  // namespace
