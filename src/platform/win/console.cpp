#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// A standard handle the caller gave this process (a redirection to a file or a pipe): the C
// runtime's stream already writes there and must not be pointed at the console.
bool given(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool attachParentConsole()
{
    const bool outputGiven = given(STD_OUTPUT_HANDLE);
    const bool errorGiven = given(STD_ERROR_HANDLE);
    if (outputGiven && errorGiven)
        return true;
    // "AttachConsole: ATTACH_PARENT_PROCESS (-1) - use the console of the parent of the current
    // process." It fails when the parent has none (Explorer) or this process has one already.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return outputGiven || errorGiven;
    // The streams of a GUI program start unbound; from now on they write to the console's
    // screen buffer.
    if (!outputGiven && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!errorGiven && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

}  // namespace platform
