/*
 * Keeps the secrets to hide from shown text, and escapes control bytes. Add keeps the list free of
 * duplicates and sorted longest first, and Conceal replaces each secret with the mask in that
 * order.
 */
#include "app/ShownText.h"

#include <algorithm>

#include "coders/IdCoderMIME.h"
#include "platform/ByteText.h"

void SecretMask::Add(std::string_view secret) {
  if (secret.empty() || secret == Mask) return;
  for (const auto& known : secrets_)
    if (known->Value() == secret) return;
  auto added = std::make_unique<pochta::SecretString>();
  added->Set(secret);
  secrets_.push_back(std::move(added));
  // Stable, so secrets of equal length keep the order in which they were added. With "abc" and
  // "abcdef", "abcdef" is masked whole first.
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const auto& a, const auto& b) { return a->Value().size() > b->Value().size(); });
}

void SecretMask::AddWithBase64(std::string_view secret) {
  if (secret.empty()) return;
  std::string encoded = TIdEncoder::EncodeWith<TIdEncoderMIME>(secret);
  Add(encoded);
  pochta::WipeString(encoded);
  Add(secret);
}

void SecretMask::Clear() { secrets_.clear(); }

void SecretMask::Conceal(std::string& text) const {
  for (const auto& known : secrets_) pochta::ReplaceAll(text, known->Value(), Mask);
}

std::string EscapeControls(std::string_view text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A CR counts as a line break only before LF; a lone CR becomes \x0D even with keepLineBreaks.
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
