#include "tests/support/FreedBytes.h"

#include <cstddef>
#include <new>

namespace {
thread_local FreedBytesWatch* watch = nullptr;
}  // namespace

FreedBytesWatch::FreedBytesWatch(std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets)
    if (!secret.empty()) secrets_.emplace_back(secret);
  outer_ = watch;
  watch = this;
}

FreedBytesWatch::~FreedBytesWatch() { watch = outer_; }

void FreedBytesWatch::Look(std::string_view block) {
  for (const std::string& secret : secrets_) {
    const std::string_view whole = secret;
    const std::size_t piece = whole.size() < kPiece ? whole.size() : kPiece;
    for (std::size_t at = 0; at + piece <= whole.size(); ++at) {
      if (block.find(whole.substr(at, piece)) != std::string_view::npos) {
        ++sightings_;
        return;
      }
    }
  }
}

// Replaces only the sized form, which std::allocator and a class object's
// delete use; the block then goes on to the usual delete, so the sanitizers
// still see every free. That one is left as it is on purpose.
#pragma GCC diagnostic ignored "-Wsized-deallocation"
void operator delete(void* block, std::size_t size) noexcept {
  if (watch && block) watch->Look(std::string_view(static_cast<const char*>(block), size));
  ::operator delete(block);
}
