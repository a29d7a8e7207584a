#pragma once

namespace pochta {
// Thread identity and sleeping; threads themselves are std::thread.

// True when the caller runs on the process's main thread.
bool OnMainThread();
void SleepMilliseconds(int milliseconds);

}  // namespace pochta
