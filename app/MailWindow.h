#pragma once
// What the commands may ask of the window, and nothing more: the commands
// reach the window only through this, so they run against a fake in tests.
// The text area's lines and the labels are bytes in the system code page (a
// message's text, a server's words), which the window converts at its edge;
// notices, progress lines and the note are the program's own texts, in UTF-8,
// so they read right whatever the code page (a command that puts a message's
// or server's bytes into one converts them from the system page first).

#include <cstddef>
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

  // A modal box with the text (UTF-8) and an OK button, titled with the
  // application's title; returns when the user dismisses it.
  virtual void ShowNotice(std::string_view text) = 0;

  // A line (UTF-8) about a long transfer in progress (TransferProgress: at
  // most every 50 ms), empty when it is over. The commands block the window's
  // thread, so the window also repaints here; it takes no user input meanwhile.
  virtual void ShowProgress(std::string_view text) = 0;

  // Characters that the window's own conversions of the text area and the
  // labels turned into a replacement mark since the last call (typed text
  // the system page lacks, message text the screen's set lacks), counted
  // afresh from here. A window that converts nothing keeps the default.
  virtual std::size_t TakeLostCharacters() { return 0; }
  // A note (UTF-8) under the text until the next command; empty removes it.
  virtual void ShowTextNote(std::string_view) {}

  // The program file's directory with its trailing '/', as file-system bytes.
  virtual std::string ProgramDirectory() const = 0;
  virtual std::string ApplicationTitle() const = 0;

protected:
  MailWindow() = default;
  MailWindow(const MailWindow&) = default;
  MailWindow& operator=(const MailWindow&) = default;
};
