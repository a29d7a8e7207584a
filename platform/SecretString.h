#pragma once
// Secrets in memory (passwords): a string whose bytes are wiped before its
// buffer is given up, and the wipe itself for a plain string.

#include <string>
#include <string_view>

namespace pochta {

// Zeroes every byte of the string's buffer, also those past its end left by
// a longer value, and empties it. The buffer stays with the string.
void WipeString(std::string& text);

// Wipes its bytes when it is replaced and when it goes. Copied, never moved:
// a moved short string leaves its bytes behind in its inline buffer.
class SecretString {
public:
  SecretString() = default;
  SecretString(const SecretString& other) : value_(other.value_) {}
  SecretString& operator=(const SecretString& other) {
    Set(other.value_);
    return *this;
  }
  ~SecretString() { WipeString(value_); }

  const std::string& Value() const { return value_; }
  void Set(std::string_view text);

private:
  std::string value_;
};

}  // namespace pochta
