#pragma once
// Events are optional: an empty handler is skipped, and a failure inside a
// handler travels on to whoever fired it.

#include <utility>

namespace pochta {

template <class Event, class... Args>
void Fire(const Event& event, Args&&... args) {
  if (event) event(std::forward<Args>(args)...);
}

}  // namespace pochta
