/*
 * Splits a reply's received lines into its code and text, and keeps the numeric and text codes in
 * step whenever either one is set.
 */
#include "net/IdRFCReply.h"

#include "platform/ByteText.h"

using pochta::StringList;

void TIdRFCReply::SetNumericCode(int code) {
  numericCode_ = code;
  if (code > 0) textCode_ = std::to_string(code);
}

void TIdRFCReply::SetTextCode(const std::string& code) {
  textCode_ = code;
  if (!code.empty()) numericCode_ = code.size() == 3 ? pochta::ParseDigits(code).value_or(0) : 0;
}

void TIdRFCReply::ClearReply() {
  numericCode_ = 0;
  textCode_.clear();
  text_.Clear();
  received_.Clear();
}

void TIdRFCReply::Assign(const TIdRFCReply& other) {
  if (&other == this) return;
  ClearReply();
  numericCode_ = other.numericCode_;
  text_ = other.text_;
  textCode_ = other.textCode_;
  received_ = other.received_;
}

void TIdRFCReply::ParseReplyLines(const StringList& lines) {
  ClearReply();
  if (lines.Empty()) return;
  // The code is the first line's first four characters, trimmed. For example, "250-Ready" gives
  // "250-", which loses its dash to become "250", and "250 Ready" trims to "250".
  std::string code(pochta::Trim(std::string_view(lines[0]).substr(0, 4)));
  if (code.size() == 4 && code[3] == '-') code.resize(3);
  SetTextCode(code);
  // Each line loses its first four characters. "250-OK" keeps "OK", and a line of four characters
  // or fewer keeps empty text.
  for (const std::string& line : lines) text_.Add(line.size() > 4 ? line.substr(4) : std::string());
  received_ = lines;
}
