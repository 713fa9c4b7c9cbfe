#include "platform/console.h"

namespace platform {

// A Linux program inherits its caller's standard streams whatever kind of program it is.
bool attachParentConsole()
{
    return true;
}

}  // namespace platform
