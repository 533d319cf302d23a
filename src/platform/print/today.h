#pragma once
// Today's date for the page headers, from a clock that tests can set.
#include <chrono>
#include <ctime>
#include <functional>

#include "platform/print/section.h"

namespace print {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The local calendar date of a moment.
Date local_date(std::chrono::system_clock::time_point t);

// Reads the clock each time; the conversion to a local date is done once per
// second of clock time, since reports ask after every detail line.
class Today {
 public:
  explicit Today(Clock clock);
  Date operator()();

 private:
  Clock clock_;
  std::time_t second_ = -1;
  Date date_;
};

}  // namespace print
