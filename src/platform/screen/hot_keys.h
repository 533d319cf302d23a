#pragma once
// Hot keys: the keys that complete the field being edited (text kept) and end
// ACCEPT, whatever the field would do with them.
#include <utility>
#include <vector>

namespace screen {

// At most kMax keys or ranges of key codes.
class HotKeys {
 public:
  static constexpr int kMax = 16;

  void clear() { ranges_.clear(); }
  // Adds first..last (one key when they are equal). Returns false and adds
  // nothing when kMax are set already.
  bool add(int first, int last);
  bool contains(int code) const;

 private:
  std::vector<std::pair<int, int>> ranges_;
};

}  // namespace screen
