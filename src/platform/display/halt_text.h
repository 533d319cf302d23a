#pragma once
// The lines that tell of a halt, written once for the "Program Halt" window
// and for a halt reported on stderr (a program with no screen): the date and
// time, the message, "ERROR CODE:%d %s" and "DOS ERROR :%d %s" with the
// text of the operating system's error.
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// " 1/05/26  09:07:03": the month blank-padded, the rest with zeros.
std::string halt_time(const std::tm& when);

std::vector<std::string> halt_lines(const std::tm& when, const std::string& message, int code,
                                    const std::string& code_text, int os_error);

}  // namespace platform
