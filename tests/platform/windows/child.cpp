// Helper program of the Windows tests; what it does depends on MIROVA_CHILD_MODE:
//   "args"       writes the platform's split of its own command line to MIROVA_CHILD_OUT
//                ("<byte count>:<bytes>\n" per argument) and exits 0;
//   "linger"     waits 30 s so a test can find it in the process list (the test ends it);
//   "plant"      loads "fixture_plant.dll" by bare name, which lies beside this program, with
//                the default search order: exit 0 when it loaded;
//   "hardened"   the same after platform::hardenDllSearch(): exit 0 when it did NOT load, and then
//                registers MIROVA_CHILD_LIBRARY (whose dependency lies only beside it): exit 3
//                when that fails, 2 when the planted library loaded, 4 when hardening reported
//                failure;
//   "runlock"    takes the run lock, waiting up to MIROVA_CHILD_WAIT ms (default 0): exit 1 when
//                it did not get it; else writes MIROVA_CHILD_OUT (when set), keeps the lock
//                MIROVA_CHILD_HOLD ms (default 0), lets it go and exits 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/hardening.h"
#include "platform/platform.h"

namespace {

std::wstring variable(const wchar_t *name)
{
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &result[0], length, nullptr,
                        nullptr);
    return result;
}

unsigned long numberVariable(const wchar_t *name)
{
    const std::wstring text = variable(name);
    return text.empty() ? 0 : std::wcstoul(text.c_str(), nullptr, 10);
}

int holdRunLock()
{
    const auto taken = platform::systemPlatform().acquireRunLock(numberVariable(L"MIROVA_CHILD_WAIT"));
    if (taken.status == platform::RunLockStatus::Unusable)
        return 3;
    if (!taken.lock)
        return 1;
    const std::wstring out = variable(L"MIROVA_CHILD_OUT");
    if (!out.empty()) {
        HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 6;
        CloseHandle(file);
    }
    Sleep(numberVariable(L"MIROVA_CHILD_HOLD"));
    return 0;
}

int reportArguments()
{
    const auto arguments = platform::systemPlatform().commandLineArguments();
    if (!arguments)
        return 5;
    std::string content;
    for (const std::string &argument : *arguments)
        content += std::to_string(argument.size()) + ":" + argument + "\n";
    // Written under a temporary name and renamed, so a waiting test never reads half a file.
    const std::wstring out = variable(L"MIROVA_CHILD_OUT");
    const std::wstring partial = out + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 6;
    DWORD written = 0;
    WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 7;
}

}  // namespace

int main()
{
    const std::wstring mode = variable(L"MIROVA_CHILD_MODE");
    if (mode == L"args")
        return reportArguments();
    if (mode == L"linger") {
        Sleep(30000);
        return 0;
    }
    if (mode == L"runlock")
        return holdRunLock();
    if (mode == L"plant")
        return LoadLibraryW(L"fixture_plant.dll") ? 0 : 1;
    if (mode == L"hardened") {
        if (!platform::hardenDllSearch())
            return 4;
        if (LoadLibraryW(L"fixture_plant.dll"))
            return 2;
        bool hadExport = false;
        if (!platform::systemPlatform().registerLibrary(utf8(variable(L"MIROVA_CHILD_LIBRARY")),
                                                        &hadExport)
            || !hadExport)
            return 3;
        return 0;
    }
    return 99;
}
