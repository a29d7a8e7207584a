#pragma once
// A window for the commands' tests: it records what the commands show and
// wraps the text area's lines at a fixed number of bytes (the real window
// wraps at word boundaries; a test needs only a predictable break).

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/MailWindow.h"

class FakeMailWindow : public MailWindow {
public:
  // Displayed lines break after this many bytes; 0 means never.
  std::size_t wrapWidth = 0;
  pochta::StringList memo;                       // the stored lines
  std::array<std::string, 7> labels{};   // Label1 to Label7
  std::vector<std::string> notices;      // every notice, in order
  std::size_t lostCharacters = 0;        // what TakeLostCharacters hands over, as if converted
  std::vector<std::string> textNotes;    // every note under the text, in order ("": removed)
  std::function<void()> onNotice;        // runs while a notice is "up"
  std::string programDirectory = "/nonexistent/";
  std::string applicationTitle = "Pochta";

  // As if the user had typed the text (lines cut at CR LF, LF or CR).
  void TypeText(std::string_view text) { memo.SetText(text); }

  void MemoClear() override { memo.Clear(); }
  void MemoAppendLines(const pochta::StringList& lines) override { memo.AddStrings(lines); }
  pochta::StringList MemoDisplayedLines() const override {
    pochta::StringList shown;
    for (const std::string& line : memo) {
      if (wrapWidth == 0 || line.size() <= wrapWidth) {
        shown.Add(line);
        continue;
      }
      for (std::size_t at = 0; at < line.size(); at += wrapWidth) shown.Add(line.substr(at, wrapWidth));
    }
    return shown;
  }
  std::string MemoText() const override { return memo.Text(); }
  void SetLabelText(int number, std::string_view text) override { labels.at(static_cast<std::size_t>(number - 1)) = text; }
  void ShowNotice(std::string_view text) override {
    notices.emplace_back(text);
    if (onNotice) onNotice();
  }
  void ShowProgress(std::string_view) override {}
  std::size_t TakeLostCharacters() override { return std::exchange(lostCharacters, 0); }
  void ShowTextNote(std::string_view text) override { textNotes.emplace_back(text); }
  std::string ProgramDirectory() const override { return programDirectory; }
  std::string ApplicationTitle() const override { return applicationTitle; }
};
