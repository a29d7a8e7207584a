#pragma once
// The commands' window for the headless mode: no toolkit, so it runs without
// a display. The text area's lines go to the output as they are appended (a
// fetch of ten messages shows each body in turn), each label goes out as one
// named line when it is set, and the notice and the note go to the error
// output. Lines are not wrapped: the lines "as displayed" are the lines as
// stored. The console speaks its own character set (the locale's): the
// stored text stays in the system code page, and what is printed is
// converted to the console's set when the two differ; the program's own
// texts come from UTF-8.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/MailWindow.h"
#include "platform/CodePage.h"

namespace pochta {
class CharsetConverter;
}

class ConsoleWindow : public MailWindow {
public:
  using Output = std::function<void(std::string_view bytes)>;

  // programPath: the program file, for ProgramDirectory and ApplicationTitle.
  // consolePage: the console's character set (LocaleCodePage() for a terminal).
  ConsoleWindow(Output out, Output err, std::string programPath, int consolePage = pochta::SystemCodePage());
  ~ConsoleWindow() override;

  // As if the text had been typed into the area: lines end at CR LF, LF or
  // CR, and a last line break adds no empty line. The text is in the named
  // character set (iconv's name), or in the console's when none is named.
  void SetTypedText(std::string_view text, std::string_view charset = {});

  // "From", "To", "Cc", "Subject", "Date", "Receipt-To", "Organization" for
  // Label1 to Label7; each is printed as "Name: text".
  static const char* LabelName(int number);

  // Text for the console: from the system page (a failure that quotes a
  // server), and from UTF-8 (the program's own). Nothing is counted as lost.
  std::string FromSystemPage(std::string_view text);
  std::string FromUtf8(std::string_view text);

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
  std::size_t TakeLostCharacters() override;
  // One line on the error output.
  void ShowTextNote(std::string_view text) override;
  std::string ProgramDirectory() const override;
  std::string ApplicationTitle() const override;

private:
  // Converted when the pages differ, counting what became a mark.
  std::string Shown(std::string_view systemText, std::size_t* lost);

  Output out_;
  Output err_;
  Output progress_;
  std::string programPath_;
  int consolePage_;
  std::unique_ptr<pochta::CharsetConverter> fromSystem_;
  std::unique_ptr<pochta::CharsetConverter> fromUtf8_;
  std::size_t lost_ = 0;
  pochta::StringList memo_;
};
