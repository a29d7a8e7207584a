/*
 * Runs one headless command from start to exit status. For send it first reads the text, from
 * standard input or a file. It then sets up a password prompt: a terminal prompt, or one that
 * fails when there is no terminal. Next it wires the transcript, progress and TLS callbacks into a
 * CommandSession, runs the command, and maps any failure to a status. All printed text goes
 * through ConsoleWindow for conversion, and every write to the error output flushes the standard
 * output first. Finish turns a failed write to the standard output into status 1 when the run
 * would otherwise succeed.
 */
#include "app/Headless.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/CommandSession.h"
#include "app/ConsoleWindow.h"
#include "app/LocaleCharset.h"
#include "app/MailCommands.h"
#include "app/ToolkitRules.h"
#include "net/IdException.h"
#include "platform/ByteText.h"

#ifndef POCHTA_VERSION
// Used when the build does not define a version.
#define POCHTA_VERSION "unknown"
#endif

namespace {
void Write(std::FILE* file, std::string_view bytes) {
  // The fwrite result is not checked here. For stdout, Finish catches the error through ferror.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// Reads to end of input in 64 KiB chunks and retries on EINTR. Any other error becomes a
// SettingsError naming `what`, which gives status 2.
std::string ReadAll(int descriptor, const std::string& what) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SettingsError("cannot read " + what + ": " + std::strerror(errno));
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string ReadTextFile(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The deleter closes the file even when ReadAll throws.
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw SettingsError("cannot read the text file " + path + ": " + std::strerror(errno));
  return ReadAll(fileno(file.get()), "the text file " + path);
}

// The password typed at the terminal on standard input, not echoed; nothing
// at the end of input. It comes in the console's character set.
std::optional<std::string> AskAtTerminal(const AccountSettings& settings, ConsoleWindow& window) {
  // The question holds settings values, which are in the system page, so it is converted for the
  // console.
  const std::string question =
      window.FromSystemPage("Password for " + settings.AccountUser + " at " + settings.MailHost + ": ");
  Write(stderr, question);
  std::fflush(stderr);
  termios before{};
  // Echo is turned off only when the terminal settings can be read; otherwise the input is read as
  // it is.
  const bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Typed characters are hidden, but the final newline is still echoed, so the next output
    // starts on its own line.
    silent.c_lflag |= ECHONL;
    // TCSAFLUSH also throws away input that came in before the prompt was shown.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string password;
  bool ended = false;
  for (char c = 0;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of input or a read error: with nothing typed the result is no password, but a partial
      // password is kept.
      ended = password.empty();
      break;
    }
    if (c == '\n') break;
    password += c;
  }
  // The terminal's settings are restored before either return.
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  if (ended) {
    // An end of input echoes no line break, so one is added.
    std::fputc('\n', stderr);
    return std::nullopt;
  }
  // Input ending in CR LF leaves a CR before the LF; it is removed.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// The window's button that runs the command.
int CommandNumber(HeadlessCommand command) {
  switch (command) {
    case HeadlessCommand::FetchFirst: return 1;
    case HeadlessCommand::FetchTen: return 2;
    case HeadlessCommand::FetchAttributes: return 3;
    case HeadlessCommand::Send: return 4;
  }
  // Not reached for the four commands; Run would reject 0 with std::out_of_range.
  return 0;
}

// A socket error's text is two lines ("Socket Error # 10061\r\nConnection
// refused."); on the error output it reads better, and greps, as one.
std::string OnOneLine(std::string text) {
  // "Socket Error # 10061\r\nConnection refused." becomes "Socket Error # 10061 Connection
  // refused.". The search resumes at `at`, which is safe because the blank put there cannot match
  // again.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, " ");
  std::erase(text, '\r');
  return text;
}
// The status, unless the text could not all be written.
int Finish(int status, std::string_view programName) {
  std::fflush(stdout);
  // Only a success is turned into status 1; a failure keeps its own status.
  if (std::ferror(stdout) && status == ExitStatus::Success) {
    std::fprintf(stderr, "%s: cannot write the standard output\n", std::string(programName).c_str());
    return ExitStatus::Failure;
  }
  return status;
}
}  // namespace

int ExitStatusOf(const std::exception& failure) {
  // The first match wins: usage (2), then refused by the server (4), then connection (3), and
  // anything else is 1.
  if (pochta::IsA<SettingsError, EIdUnsafeCommandArgument>(failure)) return ExitStatus::Usage;
  if (pochta::IsA<EIdProtocolReplyError, EIdSocksAuthError>(failure)) return ExitStatus::Refused;
  if (IsConnectionFailure(failure)) return ExitStatus::Connection;
  return ExitStatus::Failure;
}

int HasAccountStatus(const AccountSettings& settings) {
  // Status 1 when no mail host is set.
  return settings.MailHost.empty() ? ExitStatus::Failure : ExitStatus::Success;
}

std::string VersionText(std::string_view programName) { return std::string(programName) + " " + POCHTA_VERSION + "\n"; }

std::string HeadlessUsage(std::string_view programName) {
  const std::string name(programName);
  return "\n"
         "Headless mode, for scripts (no window, no display needed):\n"
         "  " + name + " --headless COMMAND [OPTION]...\n"
         "  fetch-first        print the first message's text, then delete it\n"
         "  fetch-ten          save up to ten messages as 1.txt ... 10.txt beside the\n"
         "                     program, deleting each; each text is printed too\n"
         "  fetch-attributes   print the first message's text and then seven lines:\n"
         "                     \"From: \", \"To: \", \"Cc: \", \"Subject: \", \"Date: \",\n"
         "                     \"Receipt-To: \" (the receipt recipient) and\n"
         "                     \"Organization: \", each followed by its value; delete it\n"
         "  send               send the text read from standard input to the account\n"
         "                     itself, line by line as given\n"
         "  --text-file PATH   send: read the text from PATH instead\n"
         "  --text-charset NAME\n"
         "                     send: the text is in this character set (a name\n"
         "                     iconv knows: UTF-8, CP1251, KOI8-R, ...) rather\n"
         "                     than the locale's\n"
         "  --transcript       print every line sent (\"C: \") and received (\"S: \") on\n"
         "                     standard error; passwords and login answers are masked,\n"
         "                     message text is cut after 20 lines\n"
         "  --version          print the version and exit\n"
         "  --has-account      exit with 0 when the settings file or the options name\n"
         "                     a mail host, 1 when not (scripts/run.sh then starts\n"
         "                     its demo sandbox); no command runs\n"
         "Text is printed, and the text to send read, in the locale's character set\n"
         "(converted from or to the code page when POCHTA_CODEPAGE or POCHTA_LANGUAGE\n"
         "sets another); a character the set lacks shows as a mark, and a line on\n"
         "standard error says so. The notice of the send command and every failure\n"
         "go to standard error. Without POCHTA_PASSWORD the password is asked for\n"
         "when standard input is a terminal (not echoed); otherwise the command\n"
         "ends with status 2.\n"
         "\n"
         "Exit status (headless mode; a bad option or setting ends any mode with 2):\n"
         "  0  done\n"
         "  1  another failure (a file that cannot be written, a malformed reply, ...)\n"
         "  2  bad usage: an option, a setting, the command line; no mail server,\n"
         "     an unreadable CA file, no password; a login name, address or proxy\n"
         "     field that cannot go on the wire (refused before connecting)\n"
         "  3  connection: cannot connect, connection lost, time-out (--timeout),\n"
         "     proxy or TLS failure; the message names the server\n"
         "  4  refused by the server: -ERR (also an empty mailbox for fetch-first and\n"
         "     fetch-attributes), a 4xx or 5xx reply, a refused login\n";
}

int RunHeadless(const HeadlessOptions& options, AccountSettings& settings, std::string_view programName,
                const TextConverter& toSystem) {
  const auto out = [](std::string_view bytes) { Write(stdout, bytes); };
  const auto err = [](std::string_view bytes) {
    std::fflush(stdout);  // in order with the text when both go to one place
    Write(stderr, bytes);
  };
  // Transcript lines go through err, so they stay in order with the printed text.
  const auto transcriptLine = [&err](std::string_view line) { err(std::string(line) + "\n"); };
  // The console speaks the locale's page.
  ConsoleWindow window(out, err, ProgramFilePath(), LocaleCodePage());
  // A failure's text is in the system page: it may quote a server.
  const auto fail = [&](std::string_view text) {
    // The text is put on one line while still in the system page, then converted for the console.
    err(window.FromSystemPage(std::string(programName) + ": " + OnOneLine(ErrorBoxText(text)) + "\n"));
  };
  int status = ExitStatus::Success;
  try {
    if (options.command == HeadlessCommand::Send) {
      // The hint appears only when standard input is a terminal and no file is given.
      if (options.textFile.empty() && isatty(STDIN_FILENO))
        err(window.FromUtf8("Type the text to send; end it with Ctrl+D on a line of its own.\n"));
      // The text is read before any connection, so a read error gives status 2 without touching a
      // server.
      window.SetTypedText(options.textFile.empty() ? ReadAll(STDIN_FILENO, "standard input")
                                                   : ReadTextFile(options.textFile),
                          options.textCharset);
    }
    if (!settings.HasAccountPassword()) {
      // This only installs the prompt; the settings call it when a password is needed.
      if (isatty(STDIN_FILENO)) {
        settings.SetPasswordPrompt([&settings, &window] { return AskAtTerminal(settings, window); }, toSystem);
      } else {
        settings.SetPasswordPrompt(
            []() -> std::optional<std::string> {
              // Raised when a password is needed, so the command ends with status 2.
              throw SettingsError(
                  "No password was given: set POCHTA_PASSWORD (standard input is no terminal to ask at).");
            },
            toSystem);
      }
    }
    CommandSession::Options wiring;
    // On a terminal only, and not in the way of a transcript on the same output.
    wiring.progress = isatty(STDERR_FILENO) && !options.transcript;
    if (wiring.progress) window.SetProgressOutput(err);
    if (options.transcript) wiring.transcript = transcriptLine;
    // When TLS started and how, whether or not the wire is shown.
    wiring.tlsStarted = [&transcriptLine](std::string_view text) { transcriptLine("* " + std::string(text)); };
    CommandSession session(window, settings, std::move(wiring));
    try {
      // Failures of the command itself are described by the session while it still exists. The
      // outer catch covers those raised before the session is made or while it is being made, and
      // uses what() alone.
      session.Run(CommandNumber(*options.command));
    } catch (const std::exception& failure) {
      // Trim removes the blank after a reply code and the line break that server texts bring.
      fail(pochta::Trim(session.FailureText(failure)));
      return Finish(ExitStatusOf(failure), programName);
    }
  } catch (const std::exception& failure) {
    // A server's reply text comes with the blank after its code and its line break.
    fail(pochta::Trim(failure.what()));
    status = ExitStatusOf(failure);
  }
  return Finish(status, programName);
}
