#include "platform/hardening.h"

namespace platform {

// Linux takes shared libraries from the run-time paths and the system's folders only, never from
// the folder the program was started in, so there is nothing to restrict.
bool hardenDllSearch()
{
    return true;
}

}  // namespace platform
