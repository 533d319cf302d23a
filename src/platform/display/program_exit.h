#pragma once
// Ending the program from inside any procedure: the halt and stop windows throw
// ProgramExit, start-up catches it, so every window, group and file is closed
// by the normal unwinding on the way out.

namespace platform {

struct ProgramExit {
  int status;
};

}  // namespace platform
