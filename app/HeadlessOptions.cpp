/*
 * Splits the program's arguments into the headless mode's own options and the rest, which go to
 * the account settings in their original order. TakeHeadlessOptions walks the arguments once. It
 * recognizes its own flags and value options, using ValueOf, which may advance the index past a
 * value. Every other argument goes into settingsArgs, together with the value that follows a
 * settings option. Only after the walk does it check how the options combine, and --help or
 * --version skip those checks. A misuse ends in SettingsError.
 */
#include "app/HeadlessOptions.h"

#include <iconv.h>

#include <cstddef>
#include <utility>

namespace {
struct CommandWord {
  const char* word;
  HeadlessCommand command;
};
// The one table of command words: HeadlessCommandNamed and the error messages' list both read it.
const CommandWord kCommands[] = {
    {"fetch-first", HeadlessCommand::FetchFirst},
    {"fetch-ten", HeadlessCommand::FetchTen},
    {"fetch-attributes", HeadlessCommand::FetchAttributes},
    {"send", HeadlessCommand::Send},
};

std::string CommandWords() {
  std::string words;
  // Joined with ", ", as in "fetch-first, fetch-ten, fetch-attributes, send".
  for (const CommandWord& c : kCommands) words += std::string(words.empty() ? "" : ", ") + c.word;
  return words;
}

// --name=value or --name value; nothing when the argument is another option.
std::optional<std::string> ValueOf(const std::vector<std::string>& args, std::size_t& i, std::string_view name) {
  const std::string& arg = args[i];
  if (arg == name) {
    // A value option as the last argument is an error, not an empty value; ++i moves the caller's
    // index past the value so the walk does not read it again.
    if (i + 1 >= args.size()) throw SettingsError("option " + std::string(name) + " needs a value");
    return args[++i];
  }
  // "--text-file=" yields an empty value, refused after the walk.
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  return std::nullopt;
}
// Known when iconv can convert from it; the set itself is checked, not our
// table of code pages, so any name of `iconv -l` will do.
bool IsKnownCharset(const std::string& name) {
  const iconv_t converter = iconv_open("UTF-8", name.c_str());
  // iconv_open reports failure as (iconv_t)-1; the converter is opened only to test the name and
  // closed at once.
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}
}  // namespace

std::optional<HeadlessCommand> HeadlessCommandNamed(std::string_view word) {
  for (const CommandWord& c : kCommands)
    if (word == c.word) return c.command;
  return std::nullopt;
}

HeadlessOptions TakeHeadlessOptions(const std::vector<std::string>& args) {
  HeadlessOptions options;
  bool help = false;
  bool textFileGiven = false;
  bool textCharsetGiven = false;
  std::optional<std::string> word;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version") {
      options.version = true;
    } else if (arg == "--transcript") {
      options.transcript = true;
    } else if (arg == "--has-account") {
      options.hasAccount = true;
    } else if (auto file = ValueOf(args, i, "--text-file")) {
      options.textFile = std::move(*file);
      textFileGiven = true;
    } else if (auto charset = ValueOf(args, i, "--text-charset")) {
      options.textCharset = std::move(*charset);
      textCharsetGiven = true;
    } else if (arg == "--headless") {
      options.headless = true;
      // The command word is optional here: a following argument starting with "-" stays an option,
      // so "--headless --help" still reaches help.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) word = args[++i];
    } else if (arg.starts_with("--headless=")) {
      options.headless = true;
      // 11 is the length of "--headless=".
      word = arg.substr(11);
    } else {
      if (arg == "--help" || arg == "-h") help = true;
      options.settingsArgs.push_back(arg);
      // Every option of the settings takes a value; a value that looks like
      // one of ours ("--subject --transcript") stays the setting's.
      if (arg.starts_with("--") && arg.find('=') == std::string::npos && arg != "--help" && i + 1 < args.size())
        options.settingsArgs.push_back(args[++i]);
    }
  }
  // With --help or --version, a missing or unknown command word is no error.
  if (help || options.version) return options;
  if (options.headless) {
    if (!word) throw SettingsError("--headless needs a command: " + CommandWords());
    options.command = HeadlessCommandNamed(*word);
    if (!options.command)
      throw SettingsError("unknown command \"" + *word + "\" after --headless; the commands are " + CommandWords());
  }
  // When both text options are given, messages name --text-file.
  const std::string textOption = textFileGiven ? "--text-file" : "--text-charset";
  if (!options.headless && (options.transcript || textFileGiven || textCharsetGiven))
    throw SettingsError((options.transcript ? std::string("--transcript") : textOption) + " needs --headless");
  // Reached only with --headless, so command is set and only Send passes.
  if ((textFileGiven || textCharsetGiven) && options.command != HeadlessCommand::Send)
    throw SettingsError(textOption + " is for the send command only");
  if (textFileGiven && options.textFile.empty()) throw SettingsError("option --text-file needs a value");
  if (textCharsetGiven && options.textCharset.empty()) throw SettingsError("option --text-charset needs a value");
  if (textCharsetGiven && !IsKnownCharset(options.textCharset))
    throw SettingsError("--text-charset: unknown character set \"" + options.textCharset +
                        "\" (iconv -l lists the known ones, such as UTF-8, CP1251, KOI8-R)");
  return options;
}
