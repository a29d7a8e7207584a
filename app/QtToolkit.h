#pragma once
// The window toolkit layer on Qt: text across the window's edge, the
// application's title, the boxes, and the guard that every connected handler
// runs in. Debian's Qt is built without exception support, so no exception may
// unwind through Qt's frames: RunGuarded catches at the handler itself.

#include <QApplication>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

// Bytes in the code page to Unicode and back, through UTF-8 and the C
// library's converters (platform/CharsetConverter.h). Bytes that are no
// character of the page become U+FFFD; Unicode that the page cannot hold
// becomes '?', one per character. A page the C library does not know is
// read as 1252. With `lost`, the characters that became a mark are added to it.
QString BytesToQString(std::string_view bytes, int codePage, std::size_t* lost = nullptr);
std::string QStringToBytes(const QString& text, int codePage, std::size_t* lost = nullptr);

// The same for the system code page.
QString ToQt(std::string_view bytes, std::size_t* lost = nullptr);
std::string FromQt(const QString& text, std::size_t* lost = nullptr);
std::string Utf8ToSystem(std::string_view utf8);

// From the program file's name.
QString ApplicationTitleText();

// The modal error box: error icon, OK, the application's title, the text of
// ErrorBoxText (a failure's text, in the system code page, as it may quote a
// server). A failure while a box is already up is dropped.
void ShowErrorBox(std::string_view message);
// The modal notice (UTF-8): no icon, OK, the application's title.
void ShowNoticeBox(QWidget* parent, std::string_view text);
// The password dialog (UTF-8); nothing when the user cancels.
std::optional<std::string> AskPassword(QWidget* parent, std::string_view user, std::string_view host);

// Runs the handler; a failure leaving it goes to the error box.
void RunGuarded(const std::function<void()>& handler) noexcept;

// A safety net only: a failure that reaches the event loop from a handler that
// escaped RunGuarded is shown as well.
class PochtaApplication : public QApplication {
public:
  PochtaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
