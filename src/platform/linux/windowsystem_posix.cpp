#include "platform/windowsystem.h"

#include <cstdlib>

#include "platform/linux/linuxwindowsystem.h"

namespace platform {

namespace {
constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
constexpr char kNoGl[] = "none";
bool gAdded = false;
}  // namespace

void prepareWindowSystem()
{
    // A value the user set, even an empty one, is their choice and stays.
    gAdded = !std::getenv(kGlIntegration) && setenv(kGlIntegration, kNoGl, 0) == 0;
}

std::string ownWindowSystemEntry()
{
    return gAdded ? std::string(kGlIntegration) + "=" + kNoGl : std::string();
}

}  // namespace platform
