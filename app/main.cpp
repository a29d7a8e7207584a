// Start-up: the part coders' registries, the account settings (a bad one
// ends the program before any window), then the window and its event loop,
// or, with --headless, one command on the console and no toolkit at all.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "app/LocaleCharset.h"
#include "app/QtToolkit.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "coders/MessageCoders.h"

int main(int argc, char** argv) {
  RegisterMessageCoders();

  std::string program = argc > 0 && argv[0] ? argv[0] : "pochta";
  if (const auto slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);

  HeadlessOptions headless;
  StartSettings start;
  try {
    headless = TakeHeadlessOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // The command line, the file and the environment speak the locale's
    // character set, which the system page may override.
    if (!headless.version)
      start = ReadSettings(headless.settingsArgs,
                           [](const char* name) -> const char* { return std::getenv(name); }, LocaleToSystem);
  } catch (const SettingsError& failure) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
    return ExitStatus::Usage;
  }
  if (start.showHelp) {
    const std::string name = LocaleToUtf8(program);
    std::fputs(Utf8ToLocale(SettingsUsage(name) + HeadlessUsage(name)).c_str(), stdout);
    return 0;
  }
  if (headless.version) {
    std::fputs(VersionText(program).c_str(), stdout);
    return 0;
  }
  if (headless.hasAccount) return HasAccountStatus(start.settings);
  try {
    CheckReadyToRun(start.settings);
  } catch (const SettingsError& failure) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
    return ExitStatus::Usage;
  }
  if (headless.headless) return RunHeadless(headless, start.settings, program, LocaleToSystem);

  // Without a display Qt would abort; say so plainly instead.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "%s: no display found (DISPLAY and WAYLAND_DISPLAY are unset). Run it from a desktop session,\n"
                 "or on a virtual screen: xvfb-run -a %s\n",
                 program.c_str(), program.c_str());
    return 1;
  }

  // Qt sees no arguments: every one of them has been taken as a setting.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  PochtaApplication application(qtArgc, qtArgv);

  AccountSettings& settings = start.settings;
  TForm1 Form1(settings);
  settings.SetPasswordPrompt(
      [&Form1, &settings] { return AskPassword(&Form1, settings.AccountUser, settings.MailHost); }, Utf8ToSystem);
  Form1.show();
  return application.exec();
}
