#include "app/ShownText.h"

#include <string.h>

#include <algorithm>

#include "coders/IdCoderMIME.h"

SecretMask::~SecretMask() { Clear(); }

void SecretMask::Add(std::string_view secret) {
  if (secret.empty() || secret == Mask) return;
  for (const std::string& known : secrets_)
    if (known == secret) return;
  secrets_.emplace_back(secret);
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretMask::AddWithBase64(std::string_view secret) {
  if (secret.empty()) return;
  std::string encoded = TIdEncoderMIME().EncodeText(std::string(secret));
  Add(encoded);
  explicit_bzero(encoded.data(), encoded.size());
  Add(secret);
}

void SecretMask::Clear() {
  for (std::string& s : secrets_) explicit_bzero(s.data(), s.size());
  secrets_.clear();
}

void SecretMask::Conceal(std::string& text) const {
  const std::size_t maskSize = std::char_traits<char>::length(Mask);
  for (const std::string& secret : secrets_)
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + maskSize))
      text.replace(at, secret.size(), Mask);
}

std::string EscapeControls(std::string_view text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((c >= 0x20 && c != 0x7F) || c == '\t' || (keepLineBreaks && lineBreak)) {
      shown += static_cast<char>(c);
      continue;
    }
    shown += "\\x";
    shown += kHex[c >> 4];
    shown += kHex[c & 0xF];
  }
  return shown;
}
