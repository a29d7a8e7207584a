#pragma once
// What the user is shown of text that came from outside (a server's reply,
// a failure that quotes one, a transcript line): the secrets we know never
// appear, in any form we sent them, and control characters cannot act on a
// terminal or hide in a box.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SecretString.h"

// Secrets to conceal, longest first, so that no piece of a longer one is
// left beside a shorter one's mask. Its copies are wiped when it goes.
class SecretMask {
public:
  static constexpr const char* Mask = "********";

  SecretMask() = default;
  SecretMask(const SecretMask&) = delete;
  SecretMask& operator=(const SecretMask&) = delete;

  // The text as it is; empty texts and the mask itself are ignored.
  void Add(std::string_view secret);
  // The text, and its Base64 form as AUTH exchanges carry it.
  void AddWithBase64(std::string_view secret);
  void Clear();
  bool Empty() const { return secrets_.empty(); }

  // Every secret in the text becomes the mask.
  void Conceal(std::string& text) const;

private:
  // Held by pointer, so that sorting and growing never move a secret's bytes
  // into memory that is given up unwiped.
  std::vector<std::unique_ptr<pochta::SecretString>> secrets_;
};

// Control characters other than TAB as "\xHH" (DEL too), so an escape
// sequence from a server shows as text. keepLineBreaks leaves CR LF and LF
// as they are: the line structure of a multi-line reply or a failure text.
std::string EscapeControls(std::string_view text, bool keepLineBreaks);
