#pragma once

// An environment variable of the sample programs' process; empty when it is not set.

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

}  // namespace sample
