#include "app/QtToolkit.h"

#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringDecoder>
#include <QStringEncoder>
#include <exception>
#include <optional>

#include "app/CodePageText.h"
#include "app/ToolkitRules.h"
#include "platform/CodePage.h"

using pochta::SystemCodePage;

namespace {
// Qt's converters by name; ICU supplies these. Only the name-based
// constructors work for them.
QByteArray ConverterName(int codePage) {
  if (codePage == 65001) return "UTF-8";
  return "windows-" + QByteArray::number(codePage);
}

QString FromUtf16(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string_view ToUtf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

bool UsesTable(int codePage) { return SingleBytePageTable(codePage) != nullptr; }

// Each converter marks what it cannot hold in its own way, so the text is
// redone one character at a time and '?' put there. The error of Qt's ICU
// converters sticks (resetState() keeps it): a fresh one after each.
std::string EncodeEach(const QString& text, const QByteArray& name) {
  std::string bytes;
  std::optional<QStringEncoder> encoder;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    if (!encoder) encoder.emplace(name.constData(), QStringConverter::Flag::Stateless);
    const QByteArray piece = (*encoder)(QStringView(text).mid(i, length));
    if (encoder->hasError()) {
      bytes += '?';
      encoder.reset();
    } else {
      bytes.append(piece.constData(), static_cast<std::size_t>(piece.size()));
    }
    i += length;
  }
  return bytes;
}

bool errorBoxUp = false;
}  // namespace

// A page that has no table of ours and that Qt does not know is read as 1252.
QString BytesToQString(std::string_view bytes, int codePage) {
  if (!UsesTable(codePage)) {
    QStringDecoder decoder(ConverterName(codePage).constData(), QStringConverter::Flag::Stateless);
    if (decoder.isValid()) return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    codePage = 1252;
  }
  return FromUtf16(SingleByteToUnicode(bytes, codePage));
}

std::string QStringToBytes(const QString& text, int codePage) {
  if (!UsesTable(codePage)) {
    const QByteArray name = ConverterName(codePage);
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
    if (encoder.isValid()) {
      const QByteArray bytes = encoder(text);
      if (encoder.hasError()) return EncodeEach(text, name);
      return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    codePage = 1252;
  }
  return UnicodeToSingleByte(ToUtf16(text), codePage);
}

QString ToQt(std::string_view bytes) { return BytesToQString(bytes, SystemCodePage()); }
std::string FromQt(const QString& text) { return QStringToBytes(text, SystemCodePage()); }

std::string Utf8ToSystem(std::string_view utf8) {
  return FromQt(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString ApplicationTitleText() { return QFile::decodeName(QByteArray::fromStdString(ApplicationTitleOf(ProgramFilePath()))); }

void ShowErrorBox(std::string_view message) {
  // Showing a second box over the first would stack boxes without end if the
  // failure repeats; the first one is enough.
  if (errorBoxUp) return;
  errorBoxUp = true;
  QMessageBox box(QMessageBox::Critical, ApplicationTitleText(), ToQt(ErrorBoxText(message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
  errorBoxUp = false;
}

void ShowNoticeBox(QWidget* parent, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitleText(), ToQt(text), QMessageBox::Ok, parent);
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
  return dialog.textValue().toStdString();
}

namespace {
void ShowCurrentFailure() noexcept {
  try {
    try {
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
    return false;
  }
}
