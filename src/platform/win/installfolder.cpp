#include "platform/installfolder.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/win/accesslists.h"
#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

using win::AdministratorSids;
using win::kAdministratorFolderAccess;
using win::kAncestorChangeRights;
using win::kFileChangeRights;
using win::kFolderChangeRights;
using win::onlyAdministratorsHold;
using win::rootLength;

// The names of an absolute path ("/" or "\\" separators) below its root, with the root in
// *root ("C:\\", "\\\\server\\share\\"), or false with the reason: a relative path, or one with
// "." or "..", which the system would take to another folder than the path shows.
bool splitAbsolute(const std::string &path, std::wstring *root, std::vector<std::wstring> *names,
                   std::string *reason)
{
    const std::optional<std::wstring> wide = win::toWide(path);
    const std::wstring full = wide ? win::withBackslashes(*wide) : std::wstring();
    const std::size_t length = rootLength(full);
    // "\\\\server\\share": a share needs both names.
    const std::size_t server = full.compare(0, 2, L"\\\\") == 0 ? full.find(L'\\', 2) : std::wstring::npos;
    const bool share = full.compare(0, 2, L"\\\\") != 0
                       || (server != std::wstring::npos && server > 2 && server + 1 < full.size()
                           && full[server + 1] != L'\\');
    if (length == 0 || !share) {
        if (reason)
            *reason = path + " is not an absolute path";
        return false;
    }
    *root = full.substr(0, length);
    if (root->back() != L'\\')
        *root += L'\\';
    std::size_t start = length;
    while (start < full.size()) {
        const std::size_t end = std::min(full.find(L'\\', start), full.size());
        const std::wstring name = full.substr(start, end - start);
        if (name == L"." || name == L"..") {
            if (reason)
                *reason = path + " is not a plain absolute path";
            return false;
        }
        if (!name.empty())
            names->push_back(name);
        start = end + 1;
    }
    return true;
}

std::wstring joined(const std::wstring &folder, const std::wstring &name)
{
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::string shown(const std::wstring &path)
{
    return win::withForwardSlashes(win::toUtf8(path));
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Everything below `folder`: no reparse point, every folder as the install folder itself, every
// file as onlyAdministratorsCanChange's. Ends at the first entry that fails.
bool treeIsSafe(const std::wstring &folder, const AdministratorSids &administrators, std::string *reason)
{
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileExW(joined(folder, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return true;
        if (reason)
            *reason = shown(folder) + ": " + win::systemErrorText(error);
        return false;
    }
    bool safe = true;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring child = joined(folder, name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (reason)
                *reason = shown(child) + " is a link or junction";
            safe = false;
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            safe = onlyAdministratorsHold(child, kFolderChangeRights, administrators, reason)
                   && treeIsSafe(child, administrators, reason);
        } else {
            safe = onlyAdministratorsHold(child, kFileChangeRights, administrators, reason);
        }
    } while (safe && FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    if (safe && error != ERROR_NO_MORE_FILES) {
        if (reason)
            *reason = shown(folder) + ": " + win::systemErrorText(error);
        return false;
    }
    return safe;
}

}  // namespace

bool onlyAdministratorsCanChangeFolder(const std::string &path, bool wholeTree, std::string *reason)
{
    std::wstring root;
    std::vector<std::wstring> names;
    if (!splitAbsolute(path, &root, &names, reason))
        return false;
    // First the way down from the drive or share, to the install folder or to the first name that
    // does not exist yet (the run makes the rest itself): real folders only. Each name is looked
    // up after the one above it was found to be no link or junction, so none is followed.
    std::vector<std::wstring> existing{root};
    for (std::size_t i = 0;; ++i) {
        const std::wstring &current = existing.back();
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (i > 0 && isMissing(error)) {
                existing.pop_back();
                break;
            }
            if (reason)
                *reason = shown(current) + ": " + win::systemErrorText(error);
            return false;
        }
        // The drive or share itself is where the path starts, not a link on the way (wine shows
        // a drive that leads to a Unix folder as a reparse point).
        std::string problem;
        if (i > 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            problem = shown(current) + " is a link or junction";
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            problem = shown(current) + " is not a folder";
        if (!problem.empty()) {
            if (reason)
                *reason = problem;
            return false;
        }
        if (i == names.size())
            break;
        existing.push_back(joined(current, names[i]));
    }
    // Then the rights: nobody else may rename or replace a folder on the way, nor change
    // anything in the install folder when it exists.
    const bool folderExists = existing.size() == names.size() + 1;
    const AdministratorSids administrators(true);
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const bool isFolder = folderExists && i + 1 == existing.size();
        if (!onlyAdministratorsHold(existing[i], isFolder ? kFolderChangeRights : kAncestorChangeRights,
                                    administrators, reason))
            return false;
    }
    return !folderExists || !wholeTree || treeIsSafe(existing.back(), administrators, reason);
}

bool createAdministratorFolder(const std::string &path, std::string *error)
{
    std::wstring current;
    std::vector<std::wstring> names;
    if (!splitAbsolute(path, &current, &names, error))
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorFolderAccess, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        if (error)
            *error = win::systemErrorText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE;
    // Existing folders are kept when they are real folders; a link or junction in the place of
    // one is refused, as the folders below it would be made wherever it leads. A missing one is
    // made with our list by CreateDirectoryW, which fails for any name that exists meanwhile.
    std::string problem;
    for (const std::wstring &name : names) {
        current = joined(current, name);
        if (CreateDirectoryW(current.c_str(), &security))
            continue;
        const DWORD createError = GetLastError();
        const DWORD attributes = GetFileAttributesW(current.c_str());
        if (createError != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES)
            problem = shown(current) + ": " + win::systemErrorText(createError);
        else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            problem = shown(current) + " is a link or junction";
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            problem = shown(current) + " is not a folder";
        if (!problem.empty())
            break;
    }
    LocalFree(descriptor);
    if (!problem.empty() && error)
        *error = problem;
    return problem.empty();
}

std::string firstLinkBelow(const std::string &base, const std::string &path)
{
    const std::optional<std::wstring> wideBase = win::toWide(base);
    const std::optional<std::wstring> widePath = win::toWide(path);
    if (!wideBase || !widePath)
        return {};
    std::wstring top = win::withBackslashes(*wideBase);
    const std::wstring full = win::withBackslashes(*widePath);
    while (top.size() > rootLength(top) && top.back() == L'\\')
        top.pop_back();
    // Names compare without regard to case, as the file system does.
    const bool inside = !top.empty() && full.size() >= top.size()
                        && CompareStringOrdinal(full.c_str(), int(top.size()), top.c_str(), int(top.size()), TRUE)
                               == CSTR_EQUAL
                        && (full.size() == top.size() || full[top.size()] == L'\\' || top.back() == L'\\');
    // Each leading part that ends at a name, from `base` itself down (a path outside `base` from
    // its root), until the first that does not exist.
    std::size_t end = inside ? top.size() : rootLength(full);
    bool check = inside;  // a drive or share is where a path starts, not a link on it
    for (;;) {
        if (check && end > 0) {
            const std::wstring current = full.substr(0, end);
            const DWORD attributes = GetFileAttributesW(current.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return {};
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                return shown(current);
        }
        check = true;
        if (end >= full.size())
            return {};
        const std::size_t slash = full.find(L'\\', end + 1);
        end = slash == std::wstring::npos ? full.size() : slash;
    }
}

}  // namespace platform
