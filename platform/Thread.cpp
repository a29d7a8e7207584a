#include "platform/Thread.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace pochta {

// On Linux the main thread's id is the process id.
bool OnMainThread() { return gettid() == getpid(); }

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace pochta
