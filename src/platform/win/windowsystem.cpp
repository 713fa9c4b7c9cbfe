#include "platform/windowsystem.h"

namespace platform {

// Qt's Windows platform creates an OpenGL context only for a window that draws with OpenGL,
// which this program's never does.
void prepareWindowSystem() {}

}  // namespace platform
