/*
 * Keeps a list of inclusive key-code ranges and tests codes against it; a single key is stored as
 * a range whose two ends are equal.
 */
#include "platform/screen/hot_keys.h"

#include <algorithm>
#include <cassert>

namespace screen {

bool HotKeys::add(int first, int last) {
  assert(static_cast<int>(ranges_.size()) <= kMax);
  if (static_cast<int>(ranges_.size()) >= kMax) return false;
  ranges_.emplace_back(first, last);
  return true;
}

bool HotKeys::contains(int code) const {
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [code](const auto& r) { return code >= r.first && code <= r.second; });
}

}  // namespace screen
