/*
 * The Qt side of the program: it converts between code-page bytes and QString through UTF-8, shows
 * the error and notice boxes and the password dialog, and catches failures before they reach Qt's
 * frames. BytesToQString and QStringToBytes both call ConvertBetweenPages with UTF-8 on one side,
 * and ToQt and FromQt fix the other side to the system page. RunGuarded and
 * PochtaApplication::notify both pass a caught failure to ShowCurrentFailure, which shows it in
 * ShowErrorBox. errorBoxUp keeps that to one box at a time.
 */
#include "app/QtToolkit.h"

#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <exception>
#include <optional>
#include <utility>

#include "app/ToolkitRules.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

using pochta::ConvertBetweenPages;
using pochta::SystemCodePage;

namespace {
constexpr int kUtf8 = 65001;

// True only while an error box's exec runs, so a failure raised inside that box's event loop is
// dropped.
bool errorBoxUp = false;
}  // namespace

QString BytesToQString(std::string_view bytes, int codePage, std::size_t* lost) {
  const pochta::ConvertedText utf8 = ConvertBetweenPages(bytes, codePage, kUtf8);
  // Added to, never reset, so the caller can pass one running count across several conversions.
  if (lost) *lost += utf8.replaced;
  return QString::fromUtf8(utf8.text.data(), static_cast<qsizetype>(utf8.text.size()));
}

std::string QStringToBytes(const QString& text, int codePage, std::size_t* lost) {
  const QByteArray utf8 = text.toUtf8();
  pochta::ConvertedText bytes =
      ConvertBetweenPages(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kUtf8, codePage);
  if (lost) *lost += bytes.replaced;
  return std::move(bytes.text);
}

QString ToQt(std::string_view bytes, std::size_t* lost) { return BytesToQString(bytes, SystemCodePage(), lost); }
std::string FromQt(const QString& text, std::size_t* lost) { return QStringToBytes(text, SystemCodePage(), lost); }

std::string Utf8ToSystem(std::string_view utf8) { return ConvertBetweenPages(utf8, kUtf8, SystemCodePage()).text; }

QString ApplicationTitleText() { return QFile::decodeName(QByteArray::fromStdString(ApplicationTitleOf(ProgramFilePath()))); }

void ShowErrorBox(std::string_view message) {
  // Showing a second box over the first would stack boxes without end if the
  // failure repeats; the first one is enough.
  if (errorBoxUp) return;
  errorBoxUp = true;
  // The text is in the system page, so ToQt converts it; the parent may be null when no window is
  // active.
  QMessageBox box(QMessageBox::Critical, ApplicationTitleText(), ToQt(ErrorBoxText(message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  // Plain text, so markup in a server's words shows as written instead of being rendered.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  errorBoxUp = false;
}

void ShowNoticeBox(QWidget* parent, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitleText(),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::optional<std::string> AskPassword(QWidget* parent, std::string_view user, std::string_view host) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(ApplicationTitleText());
  dialog.setLabelText(QStringLiteral("Password for %1 at %2:").arg(ToQt(user), ToQt(host)));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setInputMode(QInputDialog::TextInput);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Closing or cancelling the dialog gives nullopt; an accepted entry comes back as UTF-8 bytes.
  return dialog.textValue().toStdString();
}

namespace {
void ShowCurrentFailure() noexcept {
  try {
    try {
      // Rethrows the exception being handled, to read its type and text; this is valid only inside
      // a catch block, as in both callers.
      throw;
    } catch (const std::exception& failure) {
      ShowErrorBox(failure.what());
    } catch (...) {
      ShowErrorBox("Unknown failure");
    }
  } catch (...) {
    // The box itself failed (out of memory): nothing more can be shown.
  }
}
}  // namespace

void RunGuarded(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ShowCurrentFailure();
  }
}

PochtaApplication::PochtaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PochtaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentFailure();
    // Reports the event as not handled once the failure has been shown.
    return false;
  }
}
