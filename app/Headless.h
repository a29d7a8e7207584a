#pragma once
// The headless mode: `pochta --headless COMMAND [OPTION]...` runs one of the
// window's four commands through a ConsoleWindow, for scripts and CI, with
// no toolkit at all. Its options are taken out of the command line by
// HeadlessOptions.h; the rest are the account settings' (Settings.h). A
// failure is printed on the error output and ends the program with an exit
// status by its kind.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/HeadlessOptions.h"
#include "app/Settings.h"

// The exit statuses, in --help and README.md.
namespace ExitStatus {
inline constexpr int Success = 0;
inline constexpr int Failure = 1;     // anything not below (a file that cannot be written, ...)
// Usage also takes an argument the wire cannot carry (EIdUnsafeCommandArgument):
// it is refused before connecting, as a bad option is.
inline constexpr int Usage = 2;       // a bad option, setting or command line; no password
inline constexpr int Connection = 3;  // cannot connect, connection lost, time-out, proxy failure
inline constexpr int Refused = 4;     // the server said no: -ERR, a 4xx or 5xx reply, a refused login
}  // namespace ExitStatus

int ExitStatusOf(const std::exception& failure);

// The lines --help adds for the headless mode and the exit statuses.
std::string HeadlessUsage(std::string_view programName);
// "pochta 1.2.3".
std::string VersionText(std::string_view programName);

// What --has-account answers: an account is set up when the settings file or
// the options name a mail host. 0 when it is, 1 when not.
int HasAccountStatus(const AccountSettings& settings);

// Runs the command on standard input and output; returns the exit status.
// toSystem converts a password typed at the terminal.
int RunHeadless(const HeadlessOptions& options, AccountSettings& settings, std::string_view programName,
                const TextConverter& toSystem);
