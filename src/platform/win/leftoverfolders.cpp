#include "platform/leftoverfolders.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <vector>

#include "platform/win/accesslists.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

using win::AdministratorSids;

// The random part of a leftover's name: at least six letters or digits.
bool isLeftoverName(const std::wstring &name, const std::wstring &prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 6)
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
    });
}

// The owner this process gives what it creates (for an elevated copy, the Administrators group).
std::vector<BYTE> defaultOwner()
{
    std::vector<BYTE> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenOwner, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

bool ownedAsWanted(const std::wstring &path, bool administrators, const AdministratorSids &administratorSids,
                   PSID processOwner)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    const bool wanted = owner && IsValidSid(owner)
                        && (administrators ? administratorSids.contains(owner)
                                           : processOwner && IsValidSid(processOwner) && EqualSid(owner, processOwner));
    LocalFree(descriptor);
    return wanted;
}

// Removes folder with everything in it; a link or junction below is removed itself, never followed.
bool removeTree(const std::wstring &folder)
{
    bool removedAll = true;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            const DWORD attributes = data.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            bool removed = false;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                removed = removeTree(path);
            else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                removed = RemoveDirectoryW(path.c_str()) != 0;  // the junction or link itself
            else
                removed = DeleteFileW(path.c_str()) != 0;
            removedAll = removedAll && removed;
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return removedAll && RemoveDirectoryW(folder.c_str()) != 0;
}

}  // namespace

std::vector<std::string> removeLeftoverFolders(const std::string &parent, const std::string &prefix,
                                               bool administrators, std::vector<std::string> *failed)
{
    std::vector<std::string> removed;
    const std::optional<std::wstring> wideParent = win::toWide(parent);
    const std::optional<std::wstring> widePrefix = win::toWide(prefix);
    if (parent.empty() || prefix.empty() || !wideParent || !widePrefix)
        return removed;
    std::wstring folder = win::withBackslashes(*wideParent);
    if (folder.back() != L'\\')
        folder += L'\\';
    // The names first: the folder changes while they are removed.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return removed;
    do {
        const DWORD attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            && isLeftoverName(data.cFileName, *widePrefix))
            names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);

    const AdministratorSids administratorSids;
    std::vector<BYTE> processOwner = defaultOwner();
    PSID owner = processOwner.empty() ? nullptr : reinterpret_cast<TOKEN_OWNER *>(processOwner.data())->Owner;
    for (const std::wstring &name : names) {
        const std::wstring path = folder + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)
            || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !ownedAsWanted(path, administrators, administratorSids, owner))
            continue;
        const std::string shown = win::withForwardSlashes(win::toUtf8(path));
        if (removeTree(path))
            removed.push_back(shown);
        else if (failed)
            failed->push_back(shown);
    }
    return removed;
}

}  // namespace platform
