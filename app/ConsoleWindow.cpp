#include "app/ConsoleWindow.h"

#include <stdexcept>

#include "app/ToolkitRules.h"

using pochta::StringList;

ConsoleWindow::ConsoleWindow(Output out, Output err, std::string programPath)
    : out_(std::move(out)), err_(std::move(err)), programPath_(std::move(programPath)) {}

void ConsoleWindow::SetTypedText(std::string_view text) { memo_.SetText(text); }

const char* ConsoleWindow::LabelName(int number) {
  static const char* const names[] = {"From", "To", "Cc", "Subject", "Date", "Receipt-To", "Organization"};
  if (number < 1 || number > 7) throw std::out_of_range("no such label");
  return names[number - 1];
}

void ConsoleWindow::MemoClear() { memo_.Clear(); }

void ConsoleWindow::MemoAppendLines(const StringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    memo_.Add(line);
    text += line;
    text += '\n';
  }
  if (!text.empty()) out_(text);
}

StringList ConsoleWindow::MemoDisplayedLines() const { return memo_; }

std::string ConsoleWindow::MemoText() const {
  std::string text;
  for (const std::string& line : memo_) {
    text += line;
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
  out_(line);
}

void ConsoleWindow::ShowNotice(std::string_view text) {
  std::string line(text);
  line += '\n';
  err_(line);
}

void ConsoleWindow::ShowProgress(std::string_view text) {
  // Back to the line's start, the text, then erase what a longer line left.
  if (progress_) progress_("\r" + std::string(text) + "\x1b[K");
}

std::string ConsoleWindow::ProgramDirectory() const { return DirectoryOf(programPath_); }

std::string ConsoleWindow::ApplicationTitle() const { return ApplicationTitleOf(programPath_); }
