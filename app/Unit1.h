#pragma once
// The main window: the text area, the four command buttons and the seven
// labels, and the commands behind the buttons. The window is the commands'
// MailWindow; every click runs its handler inside RunGuarded. While it waits
// for a server the window repaints and can be closed, and a long transfer's
// progress shows in its title, which leaves the designed layout as it is.
// Besides the designed controls, a toggle (the window's context menu, or
// Ctrl+T) shows the last command's dialogue with its server in a window of
// its own, and a note under the text area says when a command's text lost
// characters in a conversion (the area gives up the note's height meanwhile).

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MailWindow.h"

class AccountSettings;
class CommandSession;

class TForm1 : public QWidget, public MailWindow {
public:
  // The settings are the caller's and outlive the window.
  explicit TForm1(AccountSettings& settings);
  ~TForm1() override;

  // Members rather than heap children: each leaves its parent when it is
  // destroyed, before the QWidget base is.
  QPlainTextEdit Memo1{this};
  QPushButton Button1{this};
  QPushButton Button2{this};
  QPushButton Button3{this};
  QPushButton Button4{this};
  QLabel Label1{this};
  QLabel Label2{this};
  QLabel Label3{this};
  QLabel Label4{this};
  QLabel Label5{this};
  QLabel Label6{this};
  QLabel Label7{this};
  // Hidden until a command has something to note.
  QLabel TextNote{this};

  // The toggle and the transcript's window (a top-level window, read-only):
  // the lines of the last command, masked as --transcript masks them.
  QAction ShowTranscript{this};
  QPlainTextEdit TranscriptView;

  // The click handlers run the commands.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

  // Replaces what a button (1 to 4) runs; for tests.
  void SetClickHandler(int button, std::function<void()> handler);

  // MailWindow
  void MemoClear() override;
  void MemoAppendLines(const pochta::StringList& lines) override;
  pochta::StringList MemoDisplayedLines() const override;
  std::string MemoText() const override;
  void SetLabelText(int number, std::string_view text) override;
  void ShowNotice(std::string_view text) override;
  void ShowProgress(std::string_view text) override;
  std::size_t TakeLostCharacters() override;
  void ShowTextNote(std::string_view text) override;
  std::string ProgramDirectory() const override;
  std::string ApplicationTitle() const override;

protected:
  void showEvent(QShowEvent* event) override;
  // While a command runs, closing ends the command and then the program.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class AntiFreeze;
  // While a command holds the thread: repaints, timers and a close request
  // are served, clicks and keys stay queued (a command must not start inside
  // another), and a close unwinds the command from here, outside Qt's frames.
  void ServeWhileWaiting();

  QLabel& LabelNumber(int number);
  void FitOuterSize();
  // Runs button's handler with a fresh transcript, then shows it.
  void Click(int button);
  void UpdateTranscriptView();

  // Serves the window while a command waits for its server.
  std::unique_ptr<AntiFreeze> antiFreeze_;
  bool commandRunning_ = false;
  bool closing_ = false;
  // Before the session, whose transcripts write into it until they go.
  std::vector<std::string> transcriptLines_;
  std::unique_ptr<CommandSession> session_;
  std::function<void()> handlers_[4];
  bool fitted_ = false;
  // Characters the text area's and the labels' conversions replaced.
  mutable std::size_t lost_ = 0;
};
