#pragma once
// The four commands as every front end runs them: the commands and their
// components, the transfer progress, the wire transcripts and the secrets
// they mask, and the text a failure is shown with. The window and the
// console differ only in where these go, which they say in Options; none
// of this knows a toolkit.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class AccountSettings;
class MailCommands;
class MailWindow;
class TransferProgress;
class WireTranscript;

class CommandSession {
public:
  struct Options {
    // Receives each line of the dialogue with the servers, secrets masked;
    // none takes no transcript.
    std::function<void(std::string_view line)> transcript;
    // The progress of long transfers goes to the window's ShowProgress.
    bool progress = true;
    // Told "TLS started: <version>, <cipher>" when a session's TLS starts.
    std::function<void(std::string_view text)> tlsStarted;
  };

  // The window and the settings are the caller's and outlive the session.
  CommandSession(MailWindow& window, AccountSettings& settings, Options options);
  ~CommandSession();
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // Command 1 to 4. What the transcript holds is written out before a
  // failure travels on, so the dialogue stands above it. When the window's
  // conversions lost characters of the text (the typed text counts from
  // before the command), it says so once, in the note under the text.
  void Run(int command);
  // The note for text that lost characters in a conversion.
  static const char* LostCharactersNote();
  // Writes out a last line the transcript holds without its line break.
  void FlushTranscript();
  // As MailCommands::FailureText.
  std::string FailureText(const std::exception& failure) const;

  MailCommands& Commands() { return *commands_; }

private:
  void NoteLostCharacters();

  MailWindow& window_;
  // Before the commands, so that it outlives the components it watches.
  std::unique_ptr<TransferProgress> progress_;
  std::unique_ptr<MailCommands> commands_;
  // After the commands, so they go first; the clients forget them as they go.
  std::unique_ptr<WireTranscript> pop3Transcript_;
  std::unique_ptr<WireTranscript> smtpTranscript_;
};
