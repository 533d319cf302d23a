/*
 * Formats the halt lines in fixed buffers, where snprintf cuts overlong text; the message is
 * passed on whole.
 */
#include "platform/display/halt_text.h"

#include <cstdio>
#include <cstring>

namespace platform {

std::string halt_time(const std::tm& t) {
  char buf[64];
  // tm_mon counts from 0 and tm_year from 1900: 0 and 126 print as 1 and 26.
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d  %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::vector<std::string> halt_lines(const std::tm& when, const std::string& message, int code,
                                    const std::string& code_text, int os_error) {
  char code_line[160], os_line[160];
  std::snprintf(code_line, sizeof code_line, "ERROR CODE:%d %s", code, code_text.c_str());
  // With os_error 0 the text after the number stays empty.
  std::snprintf(os_line, sizeof os_line, "DOS ERROR :%d %s", os_error,
                os_error ? std::strerror(os_error) : "");
  return {halt_time(when), message, code_line, os_line};
}

}  // namespace platform
