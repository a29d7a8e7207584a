/*
 * Text rules for the window's error box and title, and the program path read from /proc.
 */
#include "app/ToolkitRules.h"

#include <unistd.h>

#include <vector>

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // "failed" becomes "failed."; "done.", "why)" and "a!" stay, since their last codes are 0x2E or
  // lower. Any byte above 0x7F also gets one.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ApplicationTitleOf(std::string_view programPath) {
  std::string_view name = programPath;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (i == 0 && c >= 'a' && c <= 'z') title[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') title[i] = static_cast<char>(c - 'A' + 'a');
  }
  return title;
}

std::string DirectoryOf(std::string_view programPath) {
  const auto slash = programPath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(programPath.substr(0, slash + 1));
}

std::string ProgramFilePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink adds no NUL and truncates silently, so a result that fills the buffer may be cut
    // and is retried at double the size.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}
