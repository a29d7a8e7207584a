#pragma once
// One server reply: its code, as received and as a number, and the text of
// each of its lines without the code.

#include <string>

#include "platform/StringList.h"

class TIdRFCReply {
public:
  TIdRFCReply() = default;
  TIdRFCReply(const TIdRFCReply& other) { Assign(other); }
  TIdRFCReply& operator=(const TIdRFCReply& other) {
    Assign(other);
    return *this;
  }

  int NumericCode() const { return numericCode_; }
  // A positive code also becomes the text code.
  void SetNumericCode(int code);
  const std::string& TextCode() const { return textCode_; }
  // A non-empty text also sets the numeric code: its integer value, or 0.
  void SetTextCode(const std::string& code);
  const pochta::StringList& Text() const { return text_; }
  pochta::StringList& Text() { return text_; }
  void SetText(const pochta::StringList& lines) { text_ = lines; }

  void ClearReply();
  void Assign(const TIdRFCReply& other);
  // Lines as received (code first) into code and text.
  void ParseReplyLines(const pochta::StringList& lines);

private:
  int numericCode_ = 0;
  std::string textCode_;
  pochta::StringList text_;
};
