#pragma once

// The installer's machine-wide run lock on Linux: an exclusive flock on a lock file in the
// system's lock folder, $MIROVA_SYSTEM_ROOT/var/lock (see docs/platform.md).

#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

// The lock file (from the environment at the time of the call).
std::string linuxRunLockFile();

RunLockResult acquireLinuxRunLock(unsigned waitMs);

}  // namespace platform
