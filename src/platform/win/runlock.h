#pragma once

// The installer's machine-wide run lock on Windows: a named mutex in the global namespace, which
// every session and every account of the machine sees and may wait on, and only SYSTEM and the
// administrators may change.

#include <memory>

#include "platform/platform.h"

namespace platform {
namespace win {

// "Global\\MirovaRenderInstallerRun"
extern const wchar_t kRunMutexName[];

RunLockResult acquireRunMutex(unsigned waitMs);

}  // namespace win
}  // namespace platform
