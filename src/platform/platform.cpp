/*
 * Looks up the active platform on each call, so passing null to setInstance restores the system
 * one.
 */
#include "platform/platform.h"

namespace platform {

namespace {
Platform *gInstance = nullptr;
}

Platform &instance()
{
    return gInstance ? *gInstance : systemPlatform();
}

void setInstance(Platform *platform)
{
    gInstance = platform;
}

}  // namespace platform
