// pochta-check-options [OPTION]...: reads the command line and the settings
// file as pochta does at its start and, on a fault, says what pochta would
// say and ends with the same status (2). It is built from the option units
// alone, without the mail stack or Qt, so that scripts/run.sh can refuse a
// bad command line in seconds rather than after the whole build.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/Headless.h"
#include "app/HeadlessOptions.h"
#include "app/Settings.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const HeadlessOptions headless = TakeHeadlessOptions(args);
    // The code page conversion only changes texts, never whether they are
    // accepted, so the bytes are kept as they are.
    if (!headless.version)
      ReadSettings(headless.settingsArgs, [](const char* name) -> const char* { return std::getenv(name); },
                   [](std::string_view text) { return std::string(text); });
  } catch (const SettingsError& failure) {
    std::fprintf(stderr, "pochta: %s\n", failure.what());
    return ExitStatus::Usage;
  }
  return ExitStatus::Success;
}
