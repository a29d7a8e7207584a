#pragma once
// Sets TZ for one test and puts the previous value back, so that dates and
// zone offsets do not depend on the machine's zone.

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

class Zone {
public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

private:
  std::optional<std::string> old_;
};
