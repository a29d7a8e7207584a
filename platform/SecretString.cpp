#include "platform/SecretString.h"

#include <string.h>

namespace pochta {

namespace {
// Zeroes the buffer from `from` to its capacity; the string keeps `from` bytes.
void WipeFrom(std::string& text, std::size_t from) {
  // Grown to its capacity first, so that the bytes past the end are the
  // string's own to overwrite; no new buffer is taken.
  text.resize(text.capacity());
  explicit_bzero(text.data() + from, text.size() - from);
  text.resize(from);
}
}  // namespace

void WipeString(std::string& text) { WipeFrom(text, 0); }

void SecretString::Set(std::string_view text) {
  if (text.size() > value_.capacity()) {
    // A new buffer: the old one is wiped before it is freed.
    WipeString(value_);
    value_.assign(text);
    return;
  }
  // Taken in place, also a piece of its own value; what the old value left
  // past the new end is wiped.
  value_.assign(text);
  WipeFrom(value_, value_.size());
}

}  // namespace pochta
