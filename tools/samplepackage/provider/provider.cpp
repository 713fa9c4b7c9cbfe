// Sample shell thumbnail provider of the sample package. On Windows the real provider registers
// its COM classes in DllRegisterServer; this stand-in only leaves a trace that tests can see:
// one line "registered <library path>" (UTF-8) appended to the file named by
// MIROVA_PROVIDER_TRACE, or, without that variable, to "mra_thumbnail_provider.registered" beside
// the library itself. On Windows the path is the one the system reports for the loaded library.
#ifdef _WIN32
#include <windows.h>
#include <olectl.h>

#include "common/process_win.h"
#include "platform/win/widestring.h"
#else
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#endif

#include <string>

#ifdef _WIN32

namespace {

const char kMarker = 0;  // an address inside this library

std::wstring ownPath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&kMarker), &module))
        return {};
    return sample::moduleFileName(module);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer()
{
    const std::wstring library = ownPath();
    std::wstring trace = sample::environmentValue(L"MIROVA_PROVIDER_TRACE");
    if (trace.empty())
        trace = library.substr(0, library.find_last_of(L"\\/") + 1) + L"mra_thumbnail_provider.registered";

    const HANDLE file = CreateFileW(trace.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SELFREG_E_CLASS;  // the installer ignores the result anyway
    const std::string line = "registered " + platform::win::toUtf8(library) + "\n";
    DWORD written = 0;
    const bool complete = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)
                          && written == line.size();
    CloseHandle(file);
    return complete ? S_OK : SELFREG_E_CLASS;
}

#else

namespace {

std::string ownPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    const std::string library = ownPath();
    std::string trace;
    if (const char *named = std::getenv("MIROVA_PROVIDER_TRACE"); named != nullptr && *named != '\0')
        trace = named;
    else
        trace = library.substr(0, library.find_last_of('/') + 1) + "mra_thumbnail_provider.registered";

    std::FILE *file = std::fopen(trace.c_str(), "a");
    if (file == nullptr)
        return 1;  // SELFREG_E_CLASS-like failure; the installer ignores the result anyway
    std::fprintf(file, "registered %s\n", library.c_str());
    std::fclose(file);
    return 0;  // S_OK
}

#endif
