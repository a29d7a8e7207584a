#include "app/Unit1.h"

#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QCloseEvent>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "app/CommandSession.h"
#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/ToolkitRules.h"
#include "net/IdAntiFreezeBase.h"

using pochta::StringList;

namespace {
const QRect kOuterGeometry(473, 126, 260, 434);
constexpr int kLabelHeight = 13;

// A line of a block may end in a forced break (Shift+Enter); it is not text.
QString WithoutLineSeparator(QString text) {
  if (text.endsWith(QChar::LineSeparator)) text.chop(1);
  return text;
}

// The empty line after the last line break is where the caret would go, not
// a line of the text.
bool IsTrailingEmptyBlock(const QTextBlock& block) { return !block.next().isValid() && block.text().isEmpty(); }

// Qt starts a new paragraph at a CR, so a stored line holding one would come
// back as two: in the area it stands as the visible CR symbol, and turns
// back into the byte on the way out.
constexpr char16_t kShownCarriageReturn = u'\u240D';

QString ShownLine(std::string_view line, std::size_t& lost) {
  QString text = ToQt(line, &lost);
  text.replace(QLatin1Char('\r'), QChar(kShownCarriageReturn));
  return text;
}

std::string StoredLine(QString text, std::size_t& lost) {
  text.replace(QChar(kShownCarriageReturn), QLatin1Char('\r'));
  return FromQt(text, &lost);
}

const QRect kMemoGeometry(16, 24, 217, 113);

// Unwinds a command whose window was closed; never shown.
class CommandAborted : public std::runtime_error {
public:
  CommandAborted() : std::runtime_error("The window was closed.") {}
};

// How often a waiting command lets the window repaint and notice a close.
constexpr int kServeEveryMilliseconds = 50;
}  // namespace

// The connection layer's hook for its waits: the window is served there.
class TForm1::AntiFreeze : public TIdAntiFreezeBase {
public:
  explicit AntiFreeze(TForm1& form) : form_(form) { SetIdleTimeOut(kServeEveryMilliseconds); }
  void ProcessPending() override { form_.ServeWhileWaiting(); }

private:
  TForm1& form_;
};

void TForm1::ServeWhileWaiting() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (closing_) throw CommandAborted();
}

TForm1::TForm1(AccountSettings& settings)
    : antiFreeze_(std::make_unique<AntiFreeze>(*this)),
      session_(std::make_unique<CommandSession>(
          *this, settings,
          CommandSession::Options{[this](std::string_view line) { transcriptLines_.emplace_back(line); }, true, {}})) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  // The original face ("MS Sans Serif") is not on Linux: the system's sans
  // (DejaVu Sans on Debian) at the same size.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  setFont(font);
  setGeometry(kOuterGeometry);  // the outer size is fitted once the frame is known

  Memo1.setObjectName(QStringLiteral("Memo1"));
  Memo1.setGeometry(kMemoGeometry);
  Memo1.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo1.setTabChangesFocus(true);

  struct ButtonSetup {
    QPushButton& button;
    const char* name;
    const char* caption;
    int top;
  } buttons[] = {
      {Button1, "Button1", "получить первое письмо", 144},
      {Button2, "Button2", "Получить до 10 писем", 176},
      {Button3, "Button3", "Получить письмо с атрибутами", 208},
      {Button4, "Button4", "Отправить письмо на сервер", 240},
  };
  for (const ButtonSetup& b : buttons) {
    b.button.setObjectName(QString::fromLatin1(b.name));
    b.button.setText(QString::fromUtf8(b.caption));
    b.button.setGeometry(16, b.top, 217, 25);
  }

  for (int number = 1; number <= 7; ++number) {
    QLabel& label = LabelNumber(number);
    label.setObjectName(QStringLiteral("Label%1").arg(number));
    label.setTextFormat(Qt::PlainText);
    label.setGeometry(16, 264 + 16 * number, 0, kLabelHeight);
  }

  TextNote.setObjectName(QStringLiteral("TextNote"));
  TextNote.setTextFormat(Qt::PlainText);
  TextNote.setWordWrap(true);
  TextNote.hide();

  setTabOrder(&Button1, &Memo1);
  setTabOrder(&Memo1, &Button2);
  setTabOrder(&Button2, &Button3);
  setTabOrder(&Button3, &Button4);
  Button1.setFocus();

  for (int button = 1; button <= 4; ++button) handlers_[button - 1] = [this, button] { session_->Run(button); };

  ShowTranscript.setObjectName(QStringLiteral("ShowTranscript"));
  ShowTranscript.setText(QString::fromUtf8("Протокол обмена с сервером"));
  ShowTranscript.setCheckable(true);
  ShowTranscript.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  addAction(&ShowTranscript);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  TranscriptView.setObjectName(QStringLiteral("TranscriptView"));
  TranscriptView.setWindowTitle(QString::fromUtf8("Протокол обмена с сервером"));
  TranscriptView.setReadOnly(true);
  TranscriptView.setLineWrapMode(QPlainTextEdit::NoWrap);
  TranscriptView.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  TranscriptView.resize(560, 360);
  TranscriptView.installEventFilter(this);
  connect(&ShowTranscript, &QAction::toggled, this, [this](bool on) { TranscriptView.setVisible(on); });

  connect(&Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(&Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(&Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(&Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

TForm1::~TForm1() { TranscriptView.removeEventFilter(this); }

void TForm1::Button1Click() { Click(1); }
void TForm1::Button2Click() { Click(2); }
void TForm1::Button3Click() { Click(3); }
void TForm1::Button4Click() { Click(4); }

void TForm1::Click(int button) {
  transcriptLines_.clear();
  const std::function<void()>& handler = handlers_[button - 1];
  commandRunning_ = true;
  RunGuarded([this, &handler] {
    try {
      handler();
    } catch (const std::exception& failure) {
      // What came before the failure belongs in the view while its box is up.
      UpdateTranscriptView();
      if (closing_) return;
      throw std::runtime_error(session_->FailureText(failure));
    } catch (...) {
      UpdateTranscriptView();
      if (!closing_) throw;
    }
  });
  commandRunning_ = false;
  UpdateTranscriptView();
  if (closing_) {
    TranscriptView.close();
    QCoreApplication::quit();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The command notices at its next wait, or when it next shows progress.
  if (commandRunning_) closing_ = true;
  QWidget::closeEvent(event);
}

void TForm1::UpdateTranscriptView() {
  session_->FlushTranscript();
  std::string text;
  for (const std::string& line : transcriptLines_) text += line + "\n";
  TranscriptView.setPlainText(ToQt(text));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Closing the transcript's window turns the toggle off.
  if (watched == &TranscriptView && event->type() == QEvent::Close) ShowTranscript.setChecked(false);
  return QWidget::eventFilter(watched, event);
}

void TForm1::SetClickHandler(int button, std::function<void()> handler) {
  if (button < 1 || button > 4) throw std::out_of_range("no such button");
  handlers_[button - 1] = std::move(handler);
}

QLabel& TForm1::LabelNumber(int number) {
  QLabel* labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7};
  if (number < 1 || number > 7) throw std::out_of_range("no such label");
  return *labels[number - 1];
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    QTimer::singleShot(0, this, [this] { FitOuterSize(); });
  }
}

// The outer size counts the frame, which the platform reports only once the
// window is shown; without a frame the client area takes the whole size.
void TForm1::FitOuterSize() {
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() > 0 || frame.height() > 0) resize(kOuterGeometry.size() - frame);
  move(kOuterGeometry.topLeft());
}

void TForm1::MemoClear() { Memo1.clear(); }

void TForm1::MemoAppendLines(const StringList& lines) {
  if (lines.Empty()) return;
  QTextDocument* document = Memo1.document();
  QString text;
  // A last line without its line break gets one first, so that it stays a
  // line of its own.
  if (!document->lastBlock().text().isEmpty()) text += QLatin1Char('\n');
  for (const std::string& line : lines) {
    text += ShownLine(line, lost_);
    text += QLatin1Char('\n');
  }
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
}

StringList TForm1::MemoDisplayedLines() const {
  StringList lines;
  QTextDocument* document = Memo1.document();
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (IsTrailingEmptyBlock(block)) break;
    // The area lays out only the blocks it has drawn; the rest would come
    // back unwrapped.
    if (layout) layout->ensureBlockLayout(block);
    const QString text = block.text();
    const QTextLayout* lineLayout = block.layout();
    if (!lineLayout || lineLayout->lineCount() == 0) {
      lines.Add(StoredLine(WithoutLineSeparator(text), lost_));
      continue;
    }
    for (int i = 0; i < lineLayout->lineCount(); ++i) {
      const QTextLine line = lineLayout->lineAt(i);
      lines.Add(StoredLine(WithoutLineSeparator(text.mid(line.textStart(), line.textLength())), lost_));
    }
  }
  return lines;
}

std::string TForm1::MemoText() const {
  std::string text;
  for (QTextBlock block = Memo1.document()->begin(); block.isValid(); block = block.next()) {
    if (IsTrailingEmptyBlock(block)) break;
    for (const QString& line : block.text().split(QChar::LineSeparator)) {
      text += StoredLine(line, lost_);
      text += "\r\n";
    }
  }
  return text;
}

void TForm1::SetLabelText(int number, std::string_view text) {
  QLabel& label = LabelNumber(number);
  label.setText(ToQt(text, &lost_));
  label.resize(label.sizeHint().width(), kLabelHeight);
}

void TForm1::ShowNotice(std::string_view text) { ShowNoticeBox(this, text); }

// In the title, so the designed layout stays as it is.
void TForm1::ShowProgress(std::string_view text) {
  setWindowTitle(text.empty() ? QStringLiteral("Form1")
                              : QString::fromUtf8("Form1 \u2014 ") +
                                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // The command holds the thread: let the window repaint.
  ServeWhileWaiting();
}

std::size_t TForm1::TakeLostCharacters() { return std::exchange(lost_, 0); }

// The area gives up the lines the note needs at its foot, so nothing of the
// designed layout below moves and no text hides behind the note.
void TForm1::ShowTextNote(std::string_view text) {
  if (text.empty()) {
    TextNote.hide();
    TextNote.clear();
    Memo1.setGeometry(kMemoGeometry);
    return;
  }
  TextNote.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  const int width = kMemoGeometry.width();
  const int height = TextNote.heightForWidth(width);
  Memo1.setGeometry(kMemoGeometry.adjusted(0, 0, 0, -height));
  TextNote.setGeometry(kMemoGeometry.left(), kMemoGeometry.bottom() + 1 - height, width, height);
  TextNote.show();
}

std::string TForm1::ProgramDirectory() const { return DirectoryOf(ProgramFilePath()); }

std::string TForm1::ApplicationTitle() const { return FromQt(ApplicationTitleText()); }
