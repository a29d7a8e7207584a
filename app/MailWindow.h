#pragma once
// What the commands may ask of the window, and nothing more: the commands
// reach the window only through this, so they run against a fake in tests.
// Texts are bytes in the system code page; the window converts them at its edge.

#include <string>
#include <string_view>

#include "platform/StringList.h"

class MailWindow {
public:
  virtual ~MailWindow() = default;

  // The multi-line text area. It wraps long lines at its width.
  virtual void MemoClear() = 0;
  // Each line of the list becomes one line of the area.
  virtual void MemoAppendLines(const pochta::StringList& lines) = 0;
  // The lines as the area shows them: a wrapped line counts once per screen line.
  virtual pochta::StringList MemoDisplayedLines() const = 0;
  // The stored lines (appended or typed), each ending in CR LF; on-screen
  // wrapping inserts no breaks here.
  virtual std::string MemoText() const = 0;

  // Label1 to Label7: number is 1 to 7.
  virtual void SetLabelText(int number, std::string_view text) = 0;

  // A modal box with the text and an OK button, titled with the application's
  // title; returns when the user dismisses it.
  virtual void ShowNotice(std::string_view text) = 0;

  // A line about a long transfer in progress (TransferProgress: at most every
  // 50 ms), empty when it is over. The commands block the window's thread, so
  // the window also repaints here; it takes no user input meanwhile.
  virtual void ShowProgress(std::string_view text) = 0;

  // The program file's directory with its trailing '/', as file-system bytes.
  virtual std::string ProgramDirectory() const = 0;
  virtual std::string ApplicationTitle() const = 0;

protected:
  MailWindow() = default;
  MailWindow(const MailWindow&) = default;
  MailWindow& operator=(const MailWindow&) = default;
};
