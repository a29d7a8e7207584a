#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "app/CommandSession.h"
#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "net/IdException.h"
#include "platform/CodePage.h"
#include "tests/support/ScriptedServer.h"

using pochta::StringList;

namespace {
constexpr qint64 kPatienceMs = 5000;

bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kPatienceMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs the action and answers the modal window that it opens, from a timer
// armed before it (a modal box runs an event loop of its own). A modal window
// still up after the time-out is closed, so no test can hang on it.
void AnswerModalDuring(const std::function<void()>& action, const std::function<void(QWidget*)>& answer) {
  QTimer timer;
  timer.setInterval(10);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer.stop();
      answer(modal);
      if (QApplication::activeModalWidget() == modal) modal->close();
    } else if (clock.elapsed() > kPatienceMs) {
      timer.stop();
    }
  });
  timer.start();
  action();
}

struct SeenBox {
  int count = 0;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hadOk = false;
};

// Reads the message box that the action opens and presses its OK.
SeenBox AnswerBoxDuring(const std::function<void()>& action) {
  SeenBox seen;
  AnswerModalDuring(action, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    ++seen.count;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    seen.hadOk = ok != nullptr && box->buttons().size() == 1;
    if (ok) ok->click();
  });
  return seen;
}

class FormTest : public ::testing::Test {
protected:
  FormTest() : form(settings) {
    form.show();
    // The outer size is fitted on the turn of the loop after showing.
    WaitUntil([this] { return form.isVisible() && form.frameGeometry() == QRect(473, 126, 260, 434); });
  }

  AccountSettings settings;
  TForm1 form;
};
}  // namespace

TEST_F(FormTest, WindowAndControlsStandWhereTheDesignPutsThem) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
  EXPECT_EQ(form.frameGeometry(), QRect(473, 126, 260, 434));

  struct Control {
    const char* name;
    QRect geometry;
    QString caption;
  } controls[] = {
      {"Memo1", QRect(16, 24, 217, 113), QString()},
      {"Button1", QRect(16, 144, 217, 25), QStringLiteral("получить первое письмо")},
      {"Button2", QRect(16, 176, 217, 25), QStringLiteral("Получить до 10 писем")},
      {"Button3", QRect(16, 208, 217, 25), QStringLiteral("Получить письмо с атрибутами")},
      {"Button4", QRect(16, 240, 217, 25), QStringLiteral("Отправить письмо на сервер")},
  };
  for (const Control& c : controls) {
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.caption) << c.name;
    }
  }
  EXPECT_TRUE(form.Memo1.toPlainText().isEmpty());
  for (int n = 1; n <= 7; ++n) {
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label%1").arg(n));
    ASSERT_NE(label, nullptr) << n;
    EXPECT_EQ(label->pos(), QPoint(16, 264 + 16 * n)) << n;
    EXPECT_EQ(label->height(), 13) << n;
    EXPECT_TRUE(label->text().isEmpty()) << n;
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << n;
  }

  // Without a font that holds Cyrillic every caption would draw as boxes.
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_TRUE(QFontMetrics(form.Button1.font()).inFont(QChar(u'ж')));
}

TEST_F(FormTest, TabGoesFromButton1ThroughMemoToButton4) {
  EXPECT_EQ(form.focusWidget(), &form.Button1);
  const QWidget* order[] = {&form.Button1, &form.Memo1, &form.Button2, &form.Button3, &form.Button4, &form.Button1};
  const QWidget* current = order[0];
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // The next widget in the chain that takes focus by Tab.
    const QWidget* next = current->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible()) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i]) << i << ": " << next->objectName().toStdString();
    current = next;
  }
  EXPECT_TRUE(form.Memo1.tabChangesFocus());
}

TEST_F(FormTest, MemoShowsLongLinesWrappedAndStoresThemWhole) {
  std::string longLine;
  for (int i = 0; i < 30; ++i) longLine += "\xF1\xEB\xEE\xE2\xEE ";  // "слово "
  longLine += "end";
  StringList lines;
  // Enough lines before it that the long line lies below the visible part.
  for (int i = 0; i < 2000; ++i) lines.Add("line " + std::to_string(i));
  lines.Add(longLine);
  lines.Add("");
  lines.Add("\x98");
  form.MemoAppendLines(lines);

  const StringList shown = form.MemoDisplayedLines();
  ASSERT_GT(shown.Count(), 2003);
  EXPECT_EQ(shown[0], "line 0");
  EXPECT_EQ(shown[1999], "line 1999");
  const QFontMetrics metrics(form.Memo1.font());
  std::string joined;
  for (int i = 2000; i < shown.Count() - 2; ++i) {
    EXPECT_LE(metrics.horizontalAdvance(ToQt(shown[i]).trimmed()), form.Memo1.viewport()->width()) << i;
    joined += shown[i];
  }
  EXPECT_EQ(joined, longLine);  // a soft break keeps the blank before it
  EXPECT_EQ(shown[shown.Count() - 2], "");
  // 0x98 is no character of 1251: it shows as U+FFFD, which reads back as "?".
  EXPECT_EQ(shown[shown.Count() - 1], "?");
  EXPECT_TRUE(form.Memo1.toPlainText().contains(QChar(0xFFFD)));

  std::string whole;
  for (const std::string& line : lines) whole += line + "\r\n";
  whole[whole.size() - 3] = '?';
  EXPECT_EQ(form.MemoText(), whole);
  EXPECT_TRUE(form.Memo1.toPlainText().contains(QStringLiteral("слово слово")));

  // The same text as if typed or pasted.
  form.Memo1.setPlainText(ToQt(whole.substr(0, whole.size() - 2)));
  EXPECT_EQ(form.MemoText(), whole);
  EXPECT_EQ(form.MemoDisplayedLines(), shown);
}

TEST_F(FormTest, MemoLinesAppendedAfterTypedTextStayLinesOfTheirOwn) {
  EXPECT_EQ(form.MemoText(), "");
  EXPECT_EQ(form.MemoDisplayedLines().Count(), 0);

  form.Memo1.setPlainText(QStringLiteral("typed"));
  EXPECT_EQ(form.MemoText(), "typed\r\n");
  form.MemoAppendLines(StringList{"", "b"});
  form.MemoAppendLines(StringList{"c"});
  EXPECT_EQ(form.MemoText(), "typed\r\n\r\nb\r\nc\r\n");
  EXPECT_EQ(form.MemoDisplayedLines(), (StringList{"typed", "", "b", "c"}));

  // A forced line break typed with Shift+Enter separates lines as well.
  form.Memo1.setPlainText(QStringLiteral("one") + QChar(QChar::LineSeparator) + QStringLiteral("two"));
  EXPECT_EQ(form.MemoText(), "one\r\ntwo\r\n");
  EXPECT_EQ(form.MemoDisplayedLines(), (StringList{"one", "two"}));

  form.MemoClear();
  EXPECT_EQ(form.MemoText(), "");
  form.MemoAppendLines(StringList{""});
  EXPECT_EQ(form.MemoText(), "\r\n");
}

TEST_F(FormTest, LabelsShowTextSizedToIt) {
  form.SetLabelText(4, "\xD2\xE5\xEC\xE0 <b>");  // "Тема <b>", not markup
  EXPECT_EQ(form.Label4.text(), QStringLiteral("Тема <b>"));
  EXPECT_GE(form.Label4.width(), QFontMetrics(form.Label4.font()).horizontalAdvance(form.Label4.text()));
  EXPECT_EQ(form.Label4.geometry().topLeft(), QPoint(16, 328));
  EXPECT_EQ(form.Label4.height(), 13);
  form.SetLabelText(7, "");
  EXPECT_TRUE(form.Label7.text().isEmpty());
}

TEST_F(FormTest, FailureLeavingAHandlerIsShownAndTheWindowGoesOn) {
  const QString title = ApplicationTitleText();
  EXPECT_EQ(title, QStringLiteral("App_gui_tests"));

  form.SetClickHandler(1, [] { throw EIdReadTimeout(); });
  SeenBox first = AnswerBoxDuring([&] { form.Button1.click(); });
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(first.title, title);
  EXPECT_EQ(first.text, QStringLiteral("Read Timeout."));
  EXPECT_EQ(first.icon, QMessageBox::Critical);
  EXPECT_TRUE(first.hadOk);

  // Again, from another button and with a message already ending in a full stop.
  form.SetClickHandler(3, [] { throw EIdConnClosedGracefully(); });
  SeenBox second = AnswerBoxDuring([&] { form.Button3.click(); });
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(second.text, QStringLiteral("Connection Closed Gracefully."));

  // Messages are bytes in the system code page.
  form.SetClickHandler(2, [] { throw std::runtime_error("\xCE\xF8\xE8\xE1\xEA\xE0 <i>"); });
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button2.click(); }).text, QStringLiteral("Ошибка <i>."));

  form.SetClickHandler(4, [] { throw 42; });
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button4.click(); }).count, 1);

  // What a handler did before it failed stays done, and the next click works.
  form.SetClickHandler(1, [this] {
    form.MemoAppendLines(StringList{"before"});
    throw EIdNotConnected();
  });
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button1.click(); }).text, QStringLiteral("Not Connected."));
  EXPECT_EQ(form.MemoText(), "before\r\n");
  form.SetClickHandler(1, [this] { form.SetLabelText(1, "fine"); });
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button1.click(); }).count, 0);
  EXPECT_EQ(form.Label1.text(), QStringLiteral("fine"));
}

TEST_F(FormTest, NoticeIsAPlainBoxWithOk) {
  SeenBox notice = AnswerBoxDuring([&] { form.ShowNotice("подключился"); });
  EXPECT_EQ(notice.count, 1);
  EXPECT_EQ(notice.title, ApplicationTitleText());
  EXPECT_EQ(notice.text, QStringLiteral("подключился"));
  EXPECT_EQ(notice.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(notice.hadOk);
}

TEST_F(FormTest, TitleAndDirectoryComeFromTheProgramFile) {
  EXPECT_EQ(form.ApplicationTitle(), "App_gui_tests");
  const std::string directory = form.ProgramDirectory();
  EXPECT_TRUE(directory.starts_with("/") && directory.ends_with("/tests/app/")) << directory;
}

TEST_F(FormTest, PasswordDialogHidesWhatIsTyped) {
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  std::optional<std::string> typed;
  AnswerModalDuring([&] { typed = AskPassword(&form, "ivan", "mail.example.org"); },
                    [&](QWidget* modal) {
                      auto* dialog = qobject_cast<QInputDialog*>(modal);
                      if (!dialog) return;
                      echo = dialog->textEchoMode();
                      dialog->setTextValue(QStringLiteral("пароль"));
                      dialog->accept();
                    });
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(typed, std::optional<std::string>("пароль"));

  AnswerModalDuring([&] { typed = AskPassword(&form, "ivan", "mail.example.org"); },
                    [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(typed, std::nullopt);
}

// The toggle shows the last command's dialogue, masked, in a window of its own.
TEST_F(FormTest, TranscriptOfTheLastCommandShowsWhileToggledOn) {
  ScriptedServer server;
  server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK").Expect("RETR 1")
      .Send("+OK").SendRaw("Subject: x\r\n\r\nhello\r\n.\r\n").Expect("DELE 1").Send("+OK").Expect("QUIT")
      .Send("+OK")
      .NextConnection()
      .Send("+OK ready").Expect("USER bob").Send("-ERR go away").Expect("QUIT").Send("+OK");
  server.Start();
  settings.MailHost = "127.0.0.1";
  settings.Pop3Port = server.Port();
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");

  EXPECT_FALSE(form.TranscriptView.isVisible());
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button1.click(); }).count, 0);
  form.ShowTranscript.trigger();
  EXPECT_TRUE(form.TranscriptView.isVisible());
  const QString first = form.TranscriptView.toPlainText();
  EXPECT_TRUE(first.startsWith(QStringLiteral("S: +OK ready\nC: USER bob\nS: +OK\nC: PASS ********\n"))) << first.toStdString();
  EXPECT_TRUE(first.contains(QStringLiteral("C: RETR 1\nS: +OK\nS: Subject: x\nS: \nS: hello\nS: .\nC: DELE 1\n")))
      << first.toStdString();
  EXPECT_FALSE(first.contains(QStringLiteral("secret")));

  // The next command's dialogue replaces it, a failed one too.
  EXPECT_EQ(AnswerBoxDuring([&] { form.Button3.click(); }).count, 1);
  EXPECT_EQ(form.TranscriptView.toPlainText(), QStringLiteral("S: +OK ready\nC: USER bob\nS: -ERR go away\nC: QUIT\n"));
  EXPECT_TRUE(server.Finish());

  // Closing its window turns the toggle off.
  form.TranscriptView.close();
  EXPECT_FALSE(form.ShowTranscript.isChecked());
  EXPECT_FALSE(form.TranscriptView.isVisible());
}

namespace {
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};
}  // namespace

// A command holds the window's thread; its progress goes to the title (the
// designed layout has no room) and lets the window repaint meanwhile.
TEST_F(FormTest, ProgressShowsInTheTitleAndTheWindowRepaintsMeanwhile) {
  PaintCounter counter;
  form.installEventFilter(&counter);
  QString during;
  int paintsDuring = 0;
  form.SetClickHandler(1, [&] {
    form.update();  // as the command's output would leave it
    const int before = counter.paints;
    form.ShowProgress("Receiving 1.0 MiB of 2.0 MiB (50%)");
    during = form.windowTitle();
    paintsDuring = counter.paints - before;
    form.ShowProgress({});
  });
  form.Button1.click();
  EXPECT_EQ(during, QString::fromUtf8("Form1 \u2014 Receiving 1.0 MiB of 2.0 MiB (50%)"));
  EXPECT_GT(paintsDuring, 0);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
}

// A server that never answers: the window goes on repainting while the
// command waits, and closing it ends the command (and the program, once
// its loop runs again), with no error box and nothing deleted.
TEST_F(FormTest, WhileACommandWaitsTheWindowRepaintsAndClosingEndsIt) {
  ScriptedServer server;
  server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK").Expect("RETR 1")
      .ExpectClosed();
  server.Start();
  settings.MailHost = "127.0.0.1";
  settings.Pop3Port = server.Port();
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");
  settings.Timeout = 0;  // for ever: only the close can end it

  PaintCounter counter;
  form.installEventFilter(&counter);
  int paintsBeforeClose = -1;
  QTimer::singleShot(300, &form, [&] { form.update(); });
  QTimer::singleShot(800, &form, [&] {
    paintsBeforeClose = counter.paints;
    form.close();
  });
  QElapsedTimer clock;
  clock.start();
  const SeenBox box = AnswerBoxDuring([&] { form.Button1.click(); });
  EXPECT_LT(clock.elapsed(), kPatienceMs);
  EXPECT_EQ(box.count, 0);
  EXPECT_GT(paintsBeforeClose, 0);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(server.Finish());  // the connection was closed, without QUIT
  const std::vector<std::string> sent = server.Received();
  EXPECT_EQ(sent.back(), "RETR 1");
}

// A failure of the connection says which server it concerns; the error box
// is the one place the user learns it.
TEST_F(FormTest, AConnectionFailureNamesTheServer) {
  settings.MailHost = "127.0.0.1";
  settings.Pop3Port = UnusedPort();
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");
  const SeenBox box = AnswerBoxDuring([&] { form.Button1.click(); });
  EXPECT_EQ(box.count, 1);
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("POP3 127.0.0.1:%1: Socket Error # ").arg(settings.Pop3Port)))
      << box.text.toStdString();
}

// Qt would start a new paragraph at a bare CR: a stored line holding one
// stays one line in the area, on the screen and in what is saved or sent.
TEST_F(FormTest, ALineHoldingABareCarriageReturnStaysOneLine) {
  form.MemoAppendLines(StringList{"before\rafter", "next"});
  EXPECT_EQ(form.MemoText(), "before\rafter\r\nnext\r\n");
  EXPECT_EQ(form.Memo1.document()->blockCount(), 3);  // two lines and the caret's empty one
  EXPECT_EQ(form.MemoDisplayedLines().Lines(), (std::vector<std::string>{"before\rafter", "next"}));
}

// A send through the scripted server from the window: the notice's box is
// answered, and the text the server read is returned.
class FormSendTest : public FormTest {
protected:
  FormSendTest() {
    settings.MailHost = "127.0.0.1";
    settings.AccountUser = "tester";
    settings.SetAccountPassword("s3cret");
    settings.AccountAddress = "me@x.org";
    settings.Timeout = 5;
  }
  struct Sent {
    SeenBox notice;
    std::string data;
  };
  Sent Send(const QString& typed) {
    ScriptedServer server;
    server.Send("220 mail.example").ReadLine().SendRaw("250-mail.example\r\n250 AUTH LOGIN\r\n").Expect("RSET")
        .Send("250 ok").Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect("dGVzdGVy").Send("334 UGFzc3dvcmQ6")
        .Expect("czNjcmV0").Send("235 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok")
        .Expect("RCPT TO:<me@x.org>").Send("250 ok").Expect("DATA").Send("354 go").ReadData().Send("250 ok")
        .Expect("QUIT").Send("221 bye");
    server.Start();
    settings.SmtpPort = server.Port();
    form.Memo1.setPlainText(typed);
    Sent sent;
    sent.notice = AnswerBoxDuring([&] { form.Button4.click(); });
    EXPECT_TRUE(server.Finish());
    for (const std::string& item : server.Received())
      if (item.find("\r\n") != std::string::npos) sent.data = item;
    return sent;
  }
};

// The program's own texts are UTF-8 in the source and never pass through
// the code page: CMakeLists.txt runs this test under the C locale (page
// 1252) and C.UTF-8 too, with POCHTA_TEST_CODEPAGE naming the page expected.
TEST_F(FormSendTest, ProgramTextsShowRightOnAnyCodePage) {
  if (const char* page = std::getenv("POCHTA_TEST_CODEPAGE")) {
    ASSERT_EQ(pochta::SystemCodePage(), std::atoi(page));
  }
  EXPECT_EQ(form.Button1.text(), QStringLiteral("получить первое письмо"));
  EXPECT_EQ(form.Button2.text(), QStringLiteral("Получить до 10 писем"));
  EXPECT_EQ(form.Button3.text(), QStringLiteral("Получить письмо с атрибутами"));
  EXPECT_EQ(form.Button4.text(), QStringLiteral("Отправить письмо на сервер"));
  EXPECT_EQ(form.ShowTranscript.text(), QStringLiteral("Протокол обмена с сервером"));
  EXPECT_EQ(form.TranscriptView.windowTitle(), QStringLiteral("Протокол обмена с сервером"));

  const Sent sent = Send(QStringLiteral("hello"));
  EXPECT_EQ(sent.notice.count, 1);
  EXPECT_EQ(sent.notice.text, QStringLiteral("подключился"));
  EXPECT_TRUE(sent.data.ends_with("\r\n\r\nhello\r\n")) << sent.data;
  EXPECT_TRUE(form.TextNote.isHidden());
}

// Windows-1251 has no emoji: what went out says "?", and a note under the
// text says so until the next command.
TEST_F(FormSendTest, TextThatLosesCharactersIsNotedUnderIt) {
  ASSERT_EQ(pochta::SystemCodePage(), 1251);
  const Sent lossy = Send(QStringLiteral("Привет 😀"));
  EXPECT_TRUE(lossy.data.ends_with("\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2 ?\r\n")) << lossy.data;
  EXPECT_FALSE(form.TextNote.isHidden());
  EXPECT_EQ(form.TextNote.text(), QString::fromUtf8(CommandSession::LostCharactersNote()));
  // Under the text area, which gives up the room; nothing else moves.
  const QRect memo = form.Memo1.geometry();
  EXPECT_EQ(memo.top(), 24);
  EXPECT_EQ(form.TextNote.geometry().top(), memo.bottom() + 1);
  EXPECT_EQ(form.TextNote.geometry().bottom(), 136);
  EXPECT_EQ(form.Button1.geometry(), QRect(16, 144, 217, 25));

  const Sent clean = Send(QStringLiteral("Привет"));
  EXPECT_TRUE(clean.data.ends_with("\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n")) << clean.data;
  EXPECT_TRUE(form.TextNote.isHidden());
  EXPECT_EQ(form.Memo1.geometry(), QRect(16, 24, 217, 113));
}
