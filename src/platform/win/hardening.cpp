#include "platform/hardening.h"

#include <windows.h>

namespace platform {

bool hardenDllSearch()
{
    // SetDefaultDllDirectories exists from Windows 8 on (Windows 7 with its update KB2533623);
    // it is looked up in kernel32, which every process has loaded, so no library is loaded here.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefaultDllDirectories = kernel
        ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void *>(
              GetProcAddress(kernel, "SetDefaultDllDirectories")))
        : nullptr;
    const bool restricted =
        setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the restriction, at least take the current folder out of the search order.
    SetDllDirectoryW(L"");
    // Programs and files looked up by name (SearchPathW) also see the current folder last.
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    return restricted;
}

}  // namespace platform
