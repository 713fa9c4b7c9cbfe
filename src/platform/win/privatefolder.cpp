#include "platform/privatefolder.h"

#include <windows.h>
#include <sddl.h>

#include <random>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

// Full control for SYSTEM and the Administrators group, for the folder and everything below it;
// "P" protects the list from the parent's inheritable entries (the Temp folder lets users add).
constexpr wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring randomName()
{
    std::random_device source;  // the system's random numbers (rand_s) with this run-time
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"mirova-private-";
    for (int i = 0; i < 4; ++i) {
        const unsigned value = source();
        for (int shift = 28; shift >= 0; shift -= 4)
            name += digits[(value >> shift) & 0xF];
    }
    return name;
}

}  // namespace

std::string createPrivateFolder(std::string *error)
{
    const std::wstring parent = win::systemTempFolder();
    if (parent.empty()) {
        if (error)
            *error = win::systemErrorText(GetLastError());
        return {};
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        if (error)
            *error = win::systemErrorText(GetLastError());
        return {};
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // A fresh random name each try: CreateDirectoryW fails for anything already there (a folder
    // another program made in advance, a link), so only a folder made here is ever returned.
    std::string folder;
    DWORD lastError = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
        const std::wstring path = parent + randomName();
        if (CreateDirectoryW(path.c_str(), &attributes))
            folder = win::withForwardSlashes(win::toUtf8(path));
        else
            lastError = GetLastError();
        if (lastError != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
    if (folder.empty() && error)
        *error = win::systemErrorText(lastError);
    return folder;
}

}  // namespace platform
