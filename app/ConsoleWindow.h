#pragma once
// The commands' window for the headless mode: no toolkit, so it runs without
// a display. The text area's lines go to the output as they are appended (a
// fetch of ten messages shows each body in turn), each label goes out as one
// named line when it is set, and the notice goes to the error output. Lines
// are not wrapped: the lines "as displayed" are the lines as stored. Bytes
// pass as they are, in the system code page.

#include <functional>
#include <string>
#include <string_view>

#include "app/MailWindow.h"

class ConsoleWindow : public MailWindow {
public:
  using Output = std::function<void(std::string_view bytes)>;

  // programPath: the program file, for ProgramDirectory and ApplicationTitle.
  ConsoleWindow(Output out, Output err, std::string programPath);

  // As if the text had been typed into the area: lines end at CR LF, LF or
  // CR, and a last line break adds no empty line.
  void SetTypedText(std::string_view text);

  // "From", "To", "Cc", "Subject", "Date", "Receipt-To", "Organization" for
  // Label1 to Label7; each is printed as "Name: text".
  static const char* LabelName(int number);

  void MemoClear() override;
  void MemoAppendLines(const pochta::StringList& lines) override;
  pochta::StringList MemoDisplayedLines() const override;
  std::string MemoText() const override;
  void SetLabelText(int number, std::string_view text) override;
  void ShowNotice(std::string_view text) override;
  // Only with a progress output (a terminal): the line is drawn over itself
  // and erased at the end.
  void ShowProgress(std::string_view text) override;
  void SetProgressOutput(Output progress) { progress_ = std::move(progress); }
  std::string ProgramDirectory() const override;
  std::string ApplicationTitle() const override;

private:
  Output out_;
  Output err_;
  Output progress_;
  std::string programPath_;
  pochta::StringList memo_;
};
