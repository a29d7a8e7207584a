/*
 * Implements MailWindow for the console on top of output callbacks. Memo lines are stored in the
 * system code page. Shown converts them to the console page on the way out through a converter
 * made on first use, and adds the replaced characters to lost_; TakeLostCharacters hands that
 * count out and resets it. Typed text goes the other way, into the system page, and is counted
 * too. The program's UTF-8 texts use a second converter and are never counted.
 */
#include "app/ConsoleWindow.h"

#include <stdexcept>
#include <utility>

#include "app/ToolkitRules.h"
#include "platform/CharsetConverter.h"

using pochta::StringList;

namespace {
// The page number for UTF-8. When the console is in this page, UTF-8 texts pass without
// conversion.
constexpr int kUtf8 = 65001;
}  // namespace

ConsoleWindow::ConsoleWindow(Output out, Output err, std::string programPath, int consolePage)
    : out_(std::move(out)), err_(std::move(err)), programPath_(std::move(programPath)), consolePage_(consolePage) {}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::SetTypedText(std::string_view text, std::string_view charset) {
  const int system = pochta::SystemCodePage();
  // With no charset named, the text is taken to be in the console's page.
  const int from = charset.empty() ? consolePage_ : pochta::CodePageForCharset(charset);
  // The same page passes as it is, as the bytes were given.
  if (from == system) {
    memo_.SetText(text);
    return;
  }
  // iconv names: the named charset as given, or the name for the console's page.
  pochta::CharsetConverter converter(charset.empty() ? pochta::IconvCharset(consolePage_) : std::string(charset),
                                     pochta::IconvCharset(system));
  const pochta::ConvertedText typed = converter.Convert(text);
  // Counted in the same lost_ as the output, so the next command's note also covers text lost
  // while typing.
  lost_ += typed.replaced;
  memo_.SetText(typed.text);
}

const char* ConsoleWindow::LabelName(int number) {
  static const char* const names[] = {"From", "To", "Cc", "Subject", "Date", "Receipt-To", "Organization"};
  if (number < 1 || number > 7) throw std::out_of_range("no such label");
  // Label1 is index 0, so label 4 gives "Subject".
  return names[number - 1];
}

std::string ConsoleWindow::Shown(std::string_view systemText, std::size_t* lost) {
  // When the pages are the same, nothing is converted and nothing is counted.
  if (consolePage_ == pochta::SystemCodePage()) return std::string(systemText);
  // Made on first need and kept for every later call.
  if (!fromSystem_) fromSystem_ = std::make_unique<pochta::CharsetConverter>(pochta::SystemCodePage(), consolePage_);
  pochta::ConvertedText shown = fromSystem_->Convert(systemText);
  if (lost) *lost += shown.replaced;
  return std::move(shown.text);
}

std::string ConsoleWindow::FromSystemPage(std::string_view text) { return Shown(text, nullptr); }

std::string ConsoleWindow::FromUtf8(std::string_view text) {
  if (consolePage_ == kUtf8) return std::string(text);
  if (!fromUtf8_) fromUtf8_ = std::make_unique<pochta::CharsetConverter>(kUtf8, consolePage_);
  // The replaced count is dropped: the program's own texts are never counted as lost.
  return fromUtf8_->Convert(text).text;
}

void ConsoleWindow::MemoClear() { memo_.Clear(); }

void ConsoleWindow::MemoAppendLines(const StringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    memo_.Add(line);
    text += line;
    text += '\n';
  }
  // All the lines go out in one write and one conversion. The lines "a" and "b" print as "a\nb\n",
  // and an empty list prints nothing.
  if (!text.empty()) out_(Shown(text, &lost_));
}

StringList ConsoleWindow::MemoDisplayedLines() const { return memo_; }

std::string ConsoleWindow::MemoText() const {
  std::string text;
  for (const std::string& line : memo_) {
    text += line;
    // CR LF follows every line, the last one too, unlike the LF used on the console.
    text += "\r\n";
  }
  return text;
}

void ConsoleWindow::SetLabelText(int number, std::string_view text) {
  std::string line = std::string(LabelName(number)) + ": ";
  // A label is one line, and a script reads the labels as the last seven
  // lines: a line break that came in a header value must not add one.
  for (const char c : text) line += c == '\r' || c == '\n' ? ' ' : c;
  line += '\n';
  out_(Shown(line, &lost_));
}

// Always on the error output, with a line break added.
void ConsoleWindow::ShowNotice(std::string_view text) { err_(FromUtf8(text) + '\n'); }

void ConsoleWindow::ShowProgress(std::string_view text) {
  // Back to the line's start, the text, then erase what a longer line left.
  if (progress_) progress_("\r" + FromUtf8(text) + "\x1b[K");
}

std::size_t ConsoleWindow::TakeLostCharacters() { return std::exchange(lost_, 0); }

void ConsoleWindow::ShowTextNote(std::string_view text) {
  // An empty note, like the one Run uses to clear the last, prints nothing.
  if (!text.empty()) err_(FromUtf8(text) + '\n');
}

std::string ConsoleWindow::ProgramDirectory() const { return DirectoryOf(programPath_); }

std::string ConsoleWindow::ApplicationTitle() const { return ApplicationTitleOf(programPath_); }
