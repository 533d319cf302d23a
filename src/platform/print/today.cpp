/*
 * Turns clock readings into local calendar dates and keeps the last result, so calls within one
 * clock second skip the conversion.
 */
#include "platform/print/today.h"

namespace print {

Date local_date(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0, so 99 and 11 become December 1999.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Today::Today(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

Date Today::operator()() {
  auto now = clock_();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (seconds != second_) {
    date_ = local_date(now);
    second_ = seconds;
  }
  return date_;
}

}  // namespace print
