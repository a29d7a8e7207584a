// A signed overflow on purpose. Its test passes only when the sanitizer
// stops this program, which shows that no report can pass unnoticed.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int most = INT_MAX;
  const int past = most + argc;
  std::printf("not stopped: %d\n", past);
  return 0;
}
