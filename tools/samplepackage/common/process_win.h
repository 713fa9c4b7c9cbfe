#pragma once

// The sample programs' own process: its environment and the files of its modules.

#include <windows.h>

#include <string>

namespace sample {

inline std::wstring environmentValue(const wchar_t *name)
{
    std::wstring value(256, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) {
        value.resize(length);
        length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    }
    value.resize(length < value.size() ? length : 0);
    return value;
}

// The full path of a module of this process (nullptr: the program itself); empty on failure.
inline std::wstring moduleFileName(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())))
           == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return path;
}

}  // namespace sample
