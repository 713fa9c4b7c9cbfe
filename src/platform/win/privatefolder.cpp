#include "platform/privatefolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

// Full control for SYSTEM and the Administrators group, for the folder and everything below it;
// "P" protects the list from the parent's inheritable entries (the Temp folder lets users add).
constexpr wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The install folders a run with administrator rights makes: the same, and read and execute
// (0x1200a9: read data, attributes and extended attributes, list, traverse, synchronize) for
// Users, so that every account can run what is installed but none can change it.
constexpr wchar_t kAdministratorFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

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

// The rights that let an account change a file's bytes, its name or who may do so.
constexpr ACCESS_MASK kFileChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE | WRITE_DAC
                                          | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
// The same for a folder: add files or folders (FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY are the
// write and append bits), delete or rename what it holds, be renamed itself.
constexpr ACCESS_MASK kFolderChangeRights = kFileChangeRights | FILE_DELETE_CHILD;
// A folder further up: whoever may rename it (or what it holds) may put another folder in the
// place of the one below.
constexpr ACCESS_MASK kAncestorChangeRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL
                                              | MAXIMUM_ALLOWED;

// SYSTEM, the Administrators group, TrustedInstaller; with `withOwnAccount` also the account this
// process runs as, as the effective user counts on Linux: the account of the elevated copy is
// an administrator's, and what it owns is the administrators' own.
class AdministratorSids {
public:
    explicit AdministratorSids(bool withOwnAccount = false)
    {
        for (const wchar_t *text : {L"S-1-5-18", L"S-1-5-32-544",
                                    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
            PSID sid = nullptr;
            if (ConvertStringSidToSidW(text, &sid))
                sids_.push_back(sid);
        }
        if (withOwnAccount)
            addOwnAccount();
    }
    ~AdministratorSids()
    {
        for (PSID sid : sids_)
            LocalFree(sid);
    }
    AdministratorSids(const AdministratorSids &) = delete;
    AdministratorSids &operator=(const AdministratorSids &) = delete;

    bool contains(PSID sid) const
    {
        for (PSID own : sids_) {
            if (IsValidSid(sid) && EqualSid(own, sid))
                return true;
        }
        return false;
    }

private:
    void addOwnAccount()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            PSID own = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
            wchar_t *text = nullptr;
            PSID copy = nullptr;
            // A copy that LocalFree releases like the others.
            if (ConvertSidToStringSidW(own, &text)) {
                if (ConvertStringSidToSidW(text, &copy))
                    sids_.push_back(copy);
                LocalFree(text);
            }
        }
        CloseHandle(token);
    }

    std::vector<PSID> sids_;
};

std::string sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unreadable account";
    const std::string result = win::toUtf8(text);
    LocalFree(text);
    return result;
}

// The owner of `path` is an administrator and its access list grants none of `rights` to anyone
// else. Entries that only pass on to new children (inherit-only) do not apply to the object.
bool onlyAdministratorsHold(const std::wstring &path, ACCESS_MASK rights, const AdministratorSids &administrators,
                            std::string *reason)
{
    const std::string shown = win::withForwardSlashes(win::toUtf8(path));
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                               nullptr, &acl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        if (reason)
            *reason = shown + ": " + win::systemErrorText(status);
        return false;
    }
    std::string problem;
    if (!owner || !administrators.contains(owner)) {
        // The owner may always rewrite the access list.
        problem = shown + " belongs to " + (owner ? sidText(owner) : std::string("nobody"));
    } else if (!acl) {
        problem = shown + " has no access list (everyone may do anything)";
    } else {
        for (DWORD i = 0; i < acl->AceCount && problem.empty(); ++i) {
            ACE_HEADER *header = nullptr;
            if (!GetAce(acl, i, reinterpret_cast<void **>(&header))) {
                problem = shown + ": unreadable access list";
                break;
            }
            if (header->AceFlags & INHERIT_ONLY_ACE)
                continue;
            switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
                // Both start with the header, the mask and the account.
                auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
                PSID sid = &ace->SidStart;
                if ((ace->Mask & rights) != 0 && !administrators.contains(sid))
                    problem = shown + " can be changed by " + sidText(sid);
                break;
            }
            case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
                // Not used on files; their account lies at a varying offset. Counted as a grant.
                auto *ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE *>(header);
                if ((ace->Mask & rights) != 0)
                    problem = shown + " has an object access entry granting changes";
                break;
            }
            default:
                break;  // denials and audit entries grant nothing
            }
        }
    }
    LocalFree(descriptor);
    if (!problem.empty() && reason)
        *reason = problem;
    return problem.empty();
}

// The length of the root of an absolute path: 3 for "X:\", up to the backslash after the share
// for "\\server\share\"; 0 when there is none.
std::size_t rootLength(const std::wstring &path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return 3;
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
        const std::size_t server = path.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return 0;
}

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

}  // namespace platform

namespace platform {

namespace {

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
