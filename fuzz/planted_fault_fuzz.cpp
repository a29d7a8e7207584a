// A signed overflow on every input. Its test passes only when the fuzzer
// stops on it, which shows that no sanitizer report passes a fuzz run.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t size) {
  volatile int most = INT_MAX;
  const int past = most + static_cast<int>(size) + 1;
  return past == 0 ? 1 : 0;
}
