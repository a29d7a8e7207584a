/*
 * Builds the command objects for one front end and sets up their callbacks. The constructor
 * creates the progress watcher and the commands, then, as the options ask, hooks a TLS status
 * filter and a transcript into both the POP3 and SMTP components. Run clears the last note, sends
 * a command number to its button handler, and then sums the lost-character counts of the window
 * and the commands into at most one note. A failure first flushes the transcripts, then shows the
 * note, and then travels on.
 */
#include "app/CommandSession.h"

#include <stdexcept>

#include "app/MailCommands.h"
#include "app/MailWindow.h"
#include "app/TransferProgress.h"
#include "app/WireTranscript.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"

CommandSession::CommandSession(MailWindow& window, AccountSettings& settings, Options options)
    : window_(window),
      progress_(std::make_unique<TransferProgress>(window)),
      commands_(std::make_unique<MailCommands>(window, settings)) {
  // progress_ is made first, so the commands it watches already exist and it outlives them.
  if (options.progress) progress_->WatchCommands(*commands_);
  if (options.tlsStarted) {
    // One filter serves both clients. It passes on only status text that begins "TLS started" and
    // drops every other status event.
    const auto status = [tlsStarted = options.tlsStarted](TIdComponent*, TIdStatus state, const std::string& text) {
      if (state == hsStatusText && text.starts_with("TLS started")) tlsStarted(text);
    };
    commands_->POP3().OnStatus = status;
    commands_->SMTP().OnStatus = status;
  }
  if (options.transcript) {
    // Asked at each connect: a password typed at the prompt is known by then.
    const auto secrets = [this] { return commands_->KnownSecrets(); };
    pop3Transcript_ = std::make_unique<WireTranscript>(options.transcript, secrets);
    smtpTranscript_ = std::make_unique<WireTranscript>(options.transcript, secrets);
    // Each client gets its own transcript object. Both share the output and the secrets callback.
    commands_->POP3().SetIntercept(pop3Transcript_.get());
    commands_->SMTP().SetIntercept(smtpTranscript_.get());
  }
}

CommandSession::~CommandSession() = default;

const char* CommandSession::LostCharactersNote() {
  return "Some characters could not be converted and became a mark.";
}

void CommandSession::NoteLostCharacters() {
  // Both are taken, so that neither count runs on into the next command.
  const std::size_t lost = window_.TakeLostCharacters() + commands_->TakeLostCharacters();
  // Both Take calls reset their counts, so a note appears only for characters lost since the last
  // time they were taken.
  if (lost > 0) window_.ShowTextNote(LostCharactersNote());
}

void CommandSession::Run(int command) {
  // The last command's note is about its own text.
  window_.ShowTextNote({});
  try {
    switch (command) {
      case 1: commands_->Button1Click(); break;
      case 2: commands_->Button2Click(); break;
      case 3: commands_->Button3Click(); break;
      case 4: commands_->Button4Click(); break;
      // Any number outside 1 to 4 throws. That still goes through the catch below, so the
      // transcript is flushed and the note is shown.
      default: throw std::out_of_range("no such command");
    }
  } catch (...) {
    FlushTranscript();
    NoteLostCharacters();
    throw;
  }
  // On success the transcripts are not flushed here; a caller can use FlushTranscript for that.
  NoteLostCharacters();
}

void CommandSession::FlushTranscript() {
  if (pop3Transcript_) pop3Transcript_->Flush();
  if (smtpTranscript_) smtpTranscript_->Flush();
}

std::string CommandSession::FailureText(const std::exception& failure) const {
  return commands_->FailureText(failure);
}
