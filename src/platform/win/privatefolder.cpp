#include "platform/privatefolder.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <random>

#include "platform/win/accesslists.h"
#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

using win::AdministratorSids;
using win::kAncestorChangeRights;
using win::kFileChangeRights;
using win::kFolderChangeRights;
using win::kPrivateAccess;
using win::onlyAdministratorsHold;
using win::rootLength;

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

bool onlyAdministratorsCanChange(const std::string &path, std::string *reason)
{
    const std::optional<std::wstring> wide = win::toWide(path);
    if (!wide) {
        if (reason)
            *reason = "not a valid file name";
        return false;
    }
    const std::wstring file = win::withBackslashes(*wide);
    const std::size_t root = rootLength(file);
    const std::size_t slash = file.find_last_of(L'\\');
    if (root == 0 || slash == std::wstring::npos || slash + 1 < root || slash + 1 == file.size()) {
        if (reason)
            *reason = path + " is not the full path of a file";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        if (reason)
            *reason = path + " is not a plain file";
        return false;
    }
    const AdministratorSids administrators;
    if (!onlyAdministratorsHold(file, kFileChangeRights, administrators, reason))
        return false;
    std::wstring folder = file.substr(0, std::max(slash, root));
    if (folder.size() < root)
        folder = file.substr(0, root);
    if (!onlyAdministratorsHold(folder, kFolderChangeRights, administrators, reason))
        return false;
    // Up to the drive or share: nobody else may rename a folder on the way.
    while (folder.size() > root) {
        const std::size_t up = folder.find_last_of(L'\\', folder.size() - 1);
        folder = up + 1 <= root ? folder.substr(0, root) : folder.substr(0, up);
        if (!onlyAdministratorsHold(folder, kAncestorChangeRights, administrators, reason))
            return false;
    }
    return true;
}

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

std::string privateFolderParent()
{
    const std::wstring parent = win::systemTempFolder();
    if (parent.empty())
        return {};
    std::string shown = win::withForwardSlashes(win::toUtf8(parent));
    if (shown.back() != '/')
        shown += '/';
    return shown;
}

}  // namespace platform
