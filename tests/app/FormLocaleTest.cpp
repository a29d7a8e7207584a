// The window in the locale's own character set against the sandbox's
// Postfix and Dovecot, on Qt's offscreen platform: text typed into the
// window, a subject and a sender's display name go out, are read from the
// Maildir by Python's mail parser (tests/integration/locale_roundtrip.py
// decode), and come back through the third command into the text area and
// the labels. CTest runs the program once per locale (LC_ALL), so the code
// page is the locale's, read before main as the program reads it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "platform/CodePage.h"
#include "tests/support/RealServersTest.h"

namespace {

namespace fs = std::filesystem;

// Readable in a failure's message, as QString is not.
std::string Utf8(const QString& text) { return text.toStdString(); }

struct Box {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int count = 0;
};

// Clicks the button and closes every box it opens (from a timer armed
// before, as a modal box runs a loop of its own); the last one is kept.
Box ClickAndCloseBoxes(QPushButton& button) {
  Box seen;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen.text = box->text();
      seen.icon = box->icon();
      ++seen.count;
      box->close();
    }
  });
  timer.start();
  button.click();
  return seen;
}

// What the window is given and what should come back: the typed lines and
// the lines the page can carry (a character it lacks becomes "?"). The
// UTF-8 subject is long enough to go out as several encoded words.
struct Sample {
  QString subject;
  QString name;
  QStringList typed;
  QStringList carried;
};

Sample ForThisPage() {
  if (pochta::SystemCodePage() == 65001) {
    const QStringList lines = {QStringLiteral("Привет из окна! Съешь ещё булок."),
                               QStringLiteral("日本語の本文、漢字とかな。"), QString(),
                               QStringLiteral("Эмодзи 😀 и 🚀, 中文.")};
    return {QStringLiteral("Тема письма из окна: 日本語 и эмодзи 😀"), QStringLiteral("Иван 山田 😀"), lines, lines};
  }
  return {QStringLiteral("Тема — «№ 5» €"), QStringLiteral("Иван Петров"),
          {QStringLiteral("Привет из окна! Съешь ещё булок."), QStringLiteral("Тире — и знак №5, 10 €."), QString(),
           QStringLiteral("Эмодзи 😀 и 日本.")},
          {QStringLiteral("Привет из окна! Съешь ещё булок."), QStringLiteral("Тире — и знак №5, 10 €."), QString(),
           QStringLiteral("Эмодзи ? и ??.")}};
}

// The newest delivered file as Python's mail parser reads it.
QJsonObject DecodeDelivered(const std::string& maildirNew) {
  std::vector<fs::path> files;
  for (const fs::path& folder : {fs::path(maildirNew), fs::path(maildirNew).parent_path() / "cur"})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  if (files.size() != 1) {
    ADD_FAILURE() << files.size() << " messages in the Maildir, not one";
    return {};
  }
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral(LOCALE_ROUNDTRIP_SCRIPT), QStringLiteral("decode"),
                                           QString::fromStdString(files[0].string())});
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    ADD_FAILURE() << "the parser failed: " << python.readAllStandardError().toStdString();
    return {};
  }
  const QByteArray out = python.readAllStandardOutput();
  const QJsonDocument read = QJsonDocument::fromJson(out);
  if (!read.isObject()) ADD_FAILURE() << "the parser printed no JSON object: " << out.toStdString();
  return read.object();
}

class FormLocale : public RealServersTest {
protected:
  void SetUpWithServers() override {
    settings.MailHost = servers->Host();
    settings.Pop3Port = servers->Pop3Port();
    settings.SmtpPort = servers->SmtpPort();
    settings.AccountUser = servers->MailUser();
    settings.SetAccountPassword(servers->MailPassword());
  }

  AccountSettings settings;
};

TEST_F(FormLocale, SendAndFetchBackInTheCodePage) {
  const Sample sample = ForThisPage();
  const QString sender = sample.name + QStringLiteral(" <") + QString::fromStdString(servers->MailAddress()) + '>';
  settings.AccountAddress = FromQt(sender);
  settings.MailSubject = FromQt(sample.subject);
  TForm1 form(settings);
  form.show();

  form.Memo1.setPlainText(sample.typed.join('\n'));
  const Box notice = ClickAndCloseBoxes(form.Button4);
  EXPECT_EQ(notice.count, 1);
  EXPECT_EQ(notice.icon, QMessageBox::NoIcon) << Utf8(notice.text);  // a notice, not a failure
  EXPECT_EQ(Utf8(notice.text), "подключился");
  ASSERT_TRUE(servers->WaitForMessages(1, std::chrono::seconds(10)));

  const QJsonObject delivered = DecodeDelivered(servers->Maildir());
  // Python keeps the fold that starts the field as a blank.
  EXPECT_EQ(Utf8(delivered["subject"].toString().trimmed()), Utf8(sample.subject));
  EXPECT_EQ(Utf8(delivered["from_name"].toString()), Utf8(sample.name));
  EXPECT_EQ(delivered["from_address"].toString().toStdString(), servers->MailAddress());
  EXPECT_EQ(Utf8(delivered["body"].toString()), Utf8(sample.carried.join('\n') + '\n'));

  const Box fetched = ClickAndCloseBoxes(form.Button3);
  EXPECT_EQ(fetched.count, 0) << Utf8(fetched.text);
  EXPECT_EQ(form.MemoText(), FromQt(sample.carried.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  // The labels quote a display name that is not plain ASCII.
  const QString quoted = '"' + sample.name + QStringLiteral("\" <") + QString::fromStdString(servers->MailAddress()) + '>';
  EXPECT_EQ(Utf8(form.Label1.text()), Utf8(quoted));
  EXPECT_EQ(Utf8(form.Label2.text()), Utf8(quoted));
  EXPECT_EQ(Utf8(form.Label4.text()), Utf8(sample.subject));
  EXPECT_EQ(servers->MessageCount(), 0u);
}

// The notice is the program's own text: right whatever the code page.
TEST_F(FormLocale, TheNoticeReadsRightOnAnyPage) {
  settings.AccountAddress = servers->MailAddress();
  TForm1 form(settings);
  form.show();
  form.Memo1.setPlainText(QStringLiteral("notice"));
  EXPECT_EQ(Utf8(ClickAndCloseBoxes(form.Button4).text), "подключился");
}

}  // namespace
