#pragma once
// How the commands' messages word what they count.
#include <string>

namespace commands {

// "1 record", "3 records", "0 records": the count and the word, singular for one.
inline std::string counted(long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace commands
