#pragma once
// The headless mode's own options, taken out of the command line before the
// account settings read the rest. A unit of its own, with no mail stack
// behind it, so that a small program can check a command line quickly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Settings.h"

enum class HeadlessCommand { FetchFirst, FetchTen, FetchAttributes, Send };

struct HeadlessOptions {
  bool version = false;
  bool headless = false;
  std::optional<HeadlessCommand> command;  // set when headless
  std::string textFile;                    // --text-file; empty: the text comes from standard input
  std::string textCharset;                 // --text-charset (an iconv name); empty: the locale's
  bool transcript = false;
  bool hasAccount = false;                 // --has-account: only say whether a mail host is set
  std::vector<std::string> settingsArgs;   // everything else, for ReadSettings
};

// The arguments without the program name. --headless needs one of the four
// command words unless --help follows; --text-file, --text-charset and
// --transcript need --headless, and the text options the send command; the
// character set must be one the C library converts. SettingsError for a misuse.
HeadlessOptions TakeHeadlessOptions(const std::vector<std::string>& args);

// "fetch-first" and so on; nothing for another word.
std::optional<HeadlessCommand> HeadlessCommandNamed(std::string_view word);
