// The window against the sandbox's Dovecot, on Qt's offscreen platform: a
// click on Button3 fills the text area and the seven labels from the
// mailbox. Run by CTest with the RealServers fixture and the mailbox lock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <optional>
#include <string>

#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "tests/support/RealServers.h"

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

TEST(FormPop3, Button3FillsTheTextAreaAndTheLabelsFromTheMailbox) {
  const std::optional<RealServers> servers = RealServers::FromEnvironment();
  if (!servers) GTEST_SKIP() << RealServers::NotStarted;
  servers->ClearMailbox();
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

}  // namespace
