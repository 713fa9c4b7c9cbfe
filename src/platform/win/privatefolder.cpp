#include "platform/privatefolder.h"

#include <windows.h>
#include <sddl.h>

#include <random>
#include <vector>

#include "platform/win/widestring.h"

namespace platform {

namespace {

// Full control for SYSTEM and the Administrators group, for the folder and everything below it;
// "P" protects the list from the parent's inheritable entries (the Temp folder lets users add).
constexpr wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::string reasonOf(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string reason = length ? win::toUtf8(text, length) : std::string();
    if (text)
        LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(code) : reason;
}

std::wstring systemTempFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return {};
    std::wstring folder(buffer.data(), length);
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + L"Temp\\";
}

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
    const std::wstring parent = systemTempFolder();
    if (parent.empty()) {
        if (error)
            *error = reasonOf(GetLastError());
        return {};
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        if (error)
            *error = reasonOf(GetLastError());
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
        *error = reasonOf(lastError);
    return folder;
}

}  // namespace platform
