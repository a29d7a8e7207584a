#pragma once
// One server reply: its code, as received and as a number, the text of
// each of its lines without the code, and the lines as they came.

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
  // A non-empty text also sets the numeric code: its value when it is three
  // decimal digits, else 0 (a sign, "$" or "0x" make no number). No caller
  // names 0 among the codes it takes, so such a reply fails as a refusal
  // wherever an answer matters.
  void SetTextCode(const std::string& code);
  const pochta::StringList& Text() const { return text_; }
  pochta::StringList& Text() { return text_; }
  void SetText(const pochta::StringList& lines) { text_ = lines; }
  // The lines ParseReplyLines was given, codes included; empty for a reply
  // made by hand.
  const pochta::StringList& ReceivedLines() const { return received_; }

  void ClearReply();
  void Assign(const TIdRFCReply& other);
  // Lines as received (code first) into code and text.
  void ParseReplyLines(const pochta::StringList& lines);

private:
  int numericCode_ = 0;
  std::string textCode_;
  pochta::StringList text_;
  pochta::StringList received_;
};
